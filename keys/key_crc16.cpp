/*
 * Splits the Crc16 code into its low and high bytes, and compares the pair stored after the data,
 * low byte first, with that code.
 */
#include "key_crc16.h"

#include "crc16.h"

void CalcCrc16(const std::uint8_t* data, std::int32_t count, std::uint8_t& low,
               std::uint8_t& high) {
    const std::uint16_t code = Crc16(data, count);
    low = std::uint8_t(code & 0xFF);
    high = std::uint8_t(code >> 8);
}

bool CheckCrc16(const std::uint8_t* data, std::uint8_t length) {
    const std::uint16_t code = Crc16(data, length);
    return data[length] == (code & 0xFF) && data[length + 1] == (code >> 8);
}
