// CRC-16/X-25 (reflected 0x1021, initial 0xFFFF, final complement). Wherever
// the code is stored or sent, the low byte comes first.
#pragma once

#include <cstdint>

// Code of data[0..count-1]; a count of zero or less gives the code of the empty
// block, 0x0000.
void CalcCrc16(const std::uint8_t* data, std::int32_t count, std::uint8_t& low,
               std::uint8_t& high);

std::uint16_t Crc16(const std::uint8_t* data, std::int32_t count);

// True when the code of data[0..length-1] is stored at data[length] (low) and
// data[length+1] (high). The caller guarantees length + 2 bytes.
bool CheckCrc16(const std::uint8_t* data, std::uint8_t length);
