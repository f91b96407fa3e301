// CRC-16/X-25 (reflected 0x1021, initial 0xFFFF, final complement): the check
// code of the key files and of the boot loader's blocks. Wherever the code is
// stored or sent, the low byte comes first. Each layer names its operations on
// top of this one (the key component's CalcCrc16 and CheckCrc16, the loader's
// block head).
#pragma once

#include <cstdint>

// Code of data[0..count-1]; a count of zero or less gives the code of the
// empty block, 0x0000.
std::uint16_t Crc16(const std::uint8_t* data, std::int32_t count);
