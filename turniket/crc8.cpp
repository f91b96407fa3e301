/*
 * Computes the reflected CRC-8 bit by bit, shifting right and XORing 0x8C whenever the low bit was
 * set.
 */
#include "crc8.h"

std::uint8_t Crc8(const std::uint8_t* data, std::size_t count) {
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? std::uint8_t((crc >> 1) ^ 0x8C) : std::uint8_t(crc >> 1);
    }
    return crc;
}

bool CheckCrc8(const std::uint8_t* block, std::uint8_t count) {
    return Crc8(block, count) == block[count];
}
