// Bit-by-bit check codes, written apart from the product's table-free or table
// versions so that a fault in one is not repeated in the other. Verified against
// the published check values when a target starts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// CRC-8 of the card-data blocks: reflected 0x31, initial 0xFF, no final XOR.
inline std::uint8_t RefCrc8(const std::uint8_t* data, std::size_t count) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint8_t((crc >> 1) ^ 0x8C) : std::uint8_t(crc >> 1);
    }
    return crc;
}

// CRC-16/X-25: reflected 0x1021, initial 0xFFFF, final complement.
inline std::uint16_t RefCrc16(const std::uint8_t* data, std::size_t count) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0x8408) : std::uint16_t(crc >> 1);
    }
    return std::uint16_t(~crc);
}

inline bool CheckCodesMatchPublishedValues() {
    const auto* digits = reinterpret_cast<const std::uint8_t*>("123456789");
    return RefCrc8(digits, 9) == 0x0B && RefCrc16(digits, 9) == 0x906E &&
           RefCrc8(nullptr, 0) == 0xFF;
}

} // namespace fuzz
