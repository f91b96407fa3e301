// Test images and the frames the boot loader is owed for them, built from the
// block layout: head (bytes 0..9), data (10..265), data check (266, 267).
#pragma once

#include "crc16.h"

#include <QByteArray>
#include <QTest>

#include <cstdint>
#include <functional>

// Byte `pos` of block `block` in the test images: mixed so that no field of a
// block repeats another field or another block, and a byte sent from the
// wrong place shows.
using ByteAt = std::function<std::uint8_t(int block, int pos)>;
inline std::uint8_t mixedByte(int block, int pos) {
    std::uint32_t x = std::uint32_t(block) * 2654435761u ^ (std::uint32_t(pos) + 1u) * 40503u;
    x ^= x >> 15;
    x *= 0x2c1b3c6du;
    x ^= x >> 12;
    return std::uint8_t(x);
}

inline QByteArray blockBytes(int block, const ByteAt& at = mixedByte) {
    QByteArray bytes;
    for (int pos = 0; pos < 268; ++pos)
        bytes += char(at(block, pos));
    return bytes;
}

inline QByteArray headFrame(const QByteArray& block) {
    const QByteArray head = block.left(10);
    const std::uint16_t code = Crc16(reinterpret_cast<const std::uint8_t*>(head.constData()), 10);
    return QByteArray("GA") + head + char(code & 0xFF) + char(code >> 8);
}

inline QByteArray checkAndData(const QByteArray& block) {
    return QByteArray("CR") + block.mid(266, 2) + QByteArray("D") + block.mid(10, 256);
}

// One image line: 536 upper-case digits.
inline QByteArray hexLine(const QByteArray& block) { return block.toHex().toUpper(); }

// An image text of `blocks` lines, CR LF line ends.
inline QByteArray imageText(int blocks, const ByteAt& at = mixedByte) {
    QByteArray text;
    for (int b = 0; b < blocks; ++b)
        text += hexLine(blockBytes(b, at)) + "\r\n";
    return text;
}

// Bytes read from the line, compared in hex so that a failure shows both.
#define COMPARE_SENT(fx, expected)                                                                 \
    do {                                                                                           \
        const QByteArray expected_ = (expected);                                                   \
        QCOMPARE((fx).line->readExactly(int(expected_.size())).toHex(' ').toUpper(),               \
                 expected_.toHex(' ').toUpper());                                                  \
    } while (0)

#define VERIFY_NOTHING_SENT(fx) QCOMPARE((fx).unreadSent().toHex(' ').toUpper(), QByteArray())
