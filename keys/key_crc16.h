// The key component's two CRC-16 operations, on the one CRC-16/X-25 of the
// tree (crc16.h): the code stored or checked low byte first.
#pragma once

#include <cstdint>

// Code of data[0..count-1] into low and high; a count of zero or less gives
// the code of the empty block, 0x0000.
void CalcCrc16(const std::uint8_t* data, std::int32_t count, std::uint8_t& low,
               std::uint8_t& high);

// True when the code of data[0..length-1] is stored at data[length] (low) and
// data[length+1] (high). The caller guarantees length + 2 bytes.
bool CheckCrc16(const std::uint8_t* data, std::uint8_t length);
