// Demo firmware images in the form the console loads: one line of 536 hex
// digits per 268-byte block. The data is pseudo-random from a seed, so the
// same seed and block count always give the same file.
#pragma once

#include "turniket_types.h"

#include <cstdint>
#include <string>

inline constexpr int kMaxFirmwareBlocks = 256;

// Block `index` (from 0) of an image of `blockCount` blocks:
//   bytes 0-1     block index, least significant byte first
//   bytes 2-5     load address (index * 256), least significant byte first
//   bytes 6-7     block count, least significant byte first
//   bytes 8-9     zero
//   bytes 10-265  data
//   bytes 266-267 CRC-16 of the data, low byte first
ByteString MakeFirmwareBlock(int index, int blockCount, std::uint32_t seed);

// The whole file: each block as upper-case hex digits, LF after every line.
std::string MakeFirmwareText(int blockCount, std::uint32_t seed);
