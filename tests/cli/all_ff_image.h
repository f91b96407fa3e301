// An image whose every data byte is 0xFF, each block with its right check
// code: on an RFC 2217 line every one of them goes doubled.
#pragma once

#include "cli_test_support.h"
#include "firmware_maker.h"
#include "hex_codec.h"
#include "key_crc16.h"

#include <QString>

#include <string>

inline QString WriteAllFfImage(const QString& folder, int blocks) {
    std::string text;
    for (int i = 0; i < blocks; ++i) {
        ByteString block = MakeFirmwareBlock(i, blocks, 1);
        for (std::size_t b = 10; b < 266; ++b) block[b] = char(0xFF);
        std::uint8_t low = 0, high = 0;
        CalcCrc16(reinterpret_cast<const std::uint8_t*>(block.data()) + 10, 256, low, high);
        block[266] = char(low);
        block[267] = char(high);
        text += BytesToHex(block) + "\n";
    }
    const QString path = folder + QStringLiteral("/all-ff.txt");
    cli_test::WriteFile(path, QByteArray::fromStdString(text));
    return path;
}
