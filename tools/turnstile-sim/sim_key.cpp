/*
 * Checks and decodes the key bytes of a key write, where each byte carries one nibble, and reduces
 * a key to a CRC-16 fingerprint for logs.
 */
#include "sim_key.h"

#include "crc16.h"
#include "hex_codec.h"

bool IsKeyNibbleByte(unsigned char b) {
    // Example: nibble 3 travels as 0xC3, and 0xC ^ 0x3 is 0xF, so the byte passes.
    return ((b >> 4) ^ (b & 0x0F)) == 0x0F;
}

MifareKey DecodeKeyBlock(std::string_view twelveBytes) {
    MifareKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto high = static_cast<unsigned char>(twelveBytes[2 * i]) & 0x0F;
        const auto low = static_cast<unsigned char>(twelveBytes[2 * i + 1]) & 0x0F;
        key[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return key;
}

std::string KeyFingerprint(const MifareKey& key) {
    const std::uint16_t code = Crc16(key.data(), static_cast<std::int32_t>(key.size()));
    const char bytes[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    return BytesToHex(std::string_view(bytes, 2));
}
