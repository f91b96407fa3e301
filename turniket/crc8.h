// The CRC-8 that guards the card-data blocks: reflected polynomial 0x31 (0x8C),
// initial value 0xFF, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

std::uint8_t Crc8(const std::uint8_t* data, std::size_t count);

// True when the CRC-8 of the first `count` bytes equals block[count].
// The caller guarantees count + 1 bytes.
bool CheckCrc8(const std::uint8_t* block, std::uint8_t count);
