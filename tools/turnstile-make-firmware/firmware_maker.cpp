/*
 * Builds the demo firmware image. Each block gets a head, then 256 data bytes from a xorshift
 * generator seeded from the block index and the seed, then a CRC-16 of those bytes.
 * MakeFirmwareText calls MakeFirmwareBlock once per index and joins the blocks' hex, one line
 * each.
 */
#include "firmware_maker.h"

#include "key_crc16.h"
#include "hex_codec.h"

namespace {
constexpr std::size_t kHeadSize = 10;
constexpr std::size_t kDataSize = 256;

void PutLittleEndian(ByteString& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Each block has a generator of its own, so a block does not depend on the
// blocks before it.
std::uint32_t BlockState(int index, std::uint32_t seed) {
    std::uint32_t x = seed * 0x9E3779B9u ^ (static_cast<std::uint32_t>(index) + 1) * 0x85EBCA6Bu;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x != 0 ? x : 0xA5A5A5A5u; // xorshift never leaves zero
}
} // namespace

ByteString MakeFirmwareBlock(int index, int blockCount, std::uint32_t seed) {
    // 10 + 256 + 2 = 268 bytes, zero-filled, so bytes 8-9 stay zero without a write of their own.
    ByteString block(kHeadSize + kDataSize + 2, '\0');
    PutLittleEndian(block, 0, static_cast<std::uint32_t>(index), 2);
    // The load address is index times 256, so block 3 gets 768.
    PutLittleEndian(block, 2, static_cast<std::uint32_t>(index) * kDataSize, 4);
    PutLittleEndian(block, 6, static_cast<std::uint32_t>(blockCount), 2);

    std::uint32_t state = BlockState(index, seed);
    for (std::size_t i = 0; i < kDataSize; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Each data byte is the top eight bits of the state after one xorshift step.
        block[kHeadSize + i] = static_cast<char>(state >> 24);
    }
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    // The CRC covers only the 256 data bytes, not the head.
    CalcCrc16(reinterpret_cast<const std::uint8_t*>(block.data()) + kHeadSize,
              static_cast<std::int32_t>(kDataSize), low, high);
    block[kHeadSize + kDataSize] = static_cast<char>(low);
    block[kHeadSize + kDataSize + 1] = static_cast<char>(high);
    return block;
}

std::string MakeFirmwareText(int blockCount, std::uint32_t seed) {
    std::string text;
    for (int i = 0; i < blockCount; ++i) {
        text += BytesToHex(MakeFirmwareBlock(i, blockCount, seed));
        text += '\n';
    }
    return text;
}
