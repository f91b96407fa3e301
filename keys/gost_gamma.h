// The gamma cipher of the key files: a keystream made with the GOST 28147-89
// block encryption (32 steps, electronic codebook form) and XORed into the data.
//
// It is not the standard counter mode. The synchro is not encrypted before the
// first counter update; each counter update starts from the previous block's
// gamma; and the addition to N2 drops the carry out of bit 31. Key files in the
// field were made this way, so it must stay this way.
#pragma once

#include <array>
#include <cstdint>

// Row j replaces bits 4j to 4j+3 of a word; entry e is the replacement of e.
// Every row is a permutation of 0..15.
struct GammaSBox {
    std::array<std::array<std::uint8_t, 16>, 8> rows;
};

// K0 to K7.
using GammaKey = std::array<std::uint32_t, 8>;

// Encrypts the block (n1 low word, n2 high word) in place with the 32-step cycle.
void GostEncryptBlock(std::uint32_t& n1, std::uint32_t& n2, const GammaKey& key,
                      const GammaSBox& sbox);

// Counter update: N1 + 0x01010101 mod 2^32; N2 + 0x01010104 mod 2^32 - 1 with
// the carry of the 32-bit sum dropped, so 0xFFFFFFFF goes to 0x01010103.
void GammaCounterUpdate(std::uint32_t& N1, std::uint32_t& N2);

// One gamma block: counter update, then block encryption. N1, N2 leave as the
// gamma and are the state for the next block.
void GammaStep(std::uint32_t& N1, std::uint32_t& N2, const GammaKey& key,
               const GammaSBox& sbox);

// XORs the gamma of min(blocks, 32) 8-byte blocks into data from data[0] on,
// each block N1 then N2, least significant byte first. Encrypts and decrypts.
// The caller guarantees 8 * min(blocks, 32) bytes.
void GammaCrypt(std::uint8_t blocks, std::uint32_t N1, std::uint32_t N2,
                std::uint8_t* data, GammaKey key, const GammaSBox& sbox);
