#include "crc16.h"

std::uint16_t Crc16(const std::uint8_t* data, std::int32_t count) {
    // A count of zero or less runs no byte through: 0xFFFF ^ 0xFFFF = 0x0000.
    std::uint16_t crc = 0xFFFF;
    for (std::int32_t i = 0; i < count; ++i) {
        std::uint16_t x = (data[i] ^ crc) & 0xFF;
        for (int bit = 0; bit < 8; ++bit)
            x = (x & 1) ? std::uint16_t((x >> 1) ^ 0x8408) : std::uint16_t(x >> 1);
        crc = std::uint16_t(x ^ (crc >> 8));
    }
    return std::uint16_t(crc ^ 0xFFFF);
}
