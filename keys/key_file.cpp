#include "key_file.h"

#include "hex_digits.h"
#include "key_crc16.h"
#include "wipe.h"

namespace {

constexpr std::size_t kKeyOffset = 8;

std::uint32_t ReadLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void WriteLe32(std::uint32_t value, std::uint8_t* p) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(value >> (8 * i));
}

}  // namespace

KeyFileResult ReadKeyFile(std::string_view fileBytes, const KeySettings& settings) {
    KeyFileResult result;
    if (fileBytes.size() != kKeyFileSize)
        return result;

    KeyFileBytes file;
    for (std::size_t i = 0; i < kKeyFileSize; ++i)
        file[i] = std::uint8_t(fileBytes[i]);
    const std::uint32_t n1 = ReadLe32(&file[0]);
    const std::uint32_t n2 = ReadLe32(&file[4]);
    std::uint8_t* work = &file[kKeyOffset];  // encrypted key and its CRC-16

    // The CRC covers the encrypted key, so it is checked before decryption.
    if (!CheckCrc16(work, kMifareKeySize)) {
        result.status = KeyFileStatus::BadCrc;
        return result;
    }
    // The key's own memory, and the process's protection, before the key
    // itself exists.
    result.heldKey.Reserve();
    GammaCrypt(1, n1, n2, work, settings.key, settings.sbox);

    for (std::size_t i = 0; i < kMifareKeySize; ++i) {
        result.heldKey.Append(hex_digits::High(work[i]));
        result.heldKey.Append(hex_digits::Low(work[i]));
    }
    WipeBytes(file.data(), file.size());
    result.status = KeyFileStatus::Ok;
    return result;
}

KeyFileBytes MakeKeyFile(std::uint32_t N1, std::uint32_t N2, const MifareKey& plainKey,
                         const KeySettings& settings) {
    KeyFileBytes file{};
    WriteLe32(N1, &file[0]);
    WriteLe32(N2, &file[4]);
    std::uint8_t* work = &file[kKeyOffset];
    for (std::size_t i = 0; i < kMifareKeySize; ++i)
        work[i] = plainKey[i];
    // Only the six key bytes are encrypted; the CRC is of the encrypted key and
    // stays as computed (the reader's gamma over bytes 14 and 15 is discarded).
    GammaCrypt(1, N1, N2, work, settings.key, settings.sbox);
    CalcCrc16(work, kMifareKeySize, work[6], work[7]);
    return file;
}
