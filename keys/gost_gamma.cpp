/*
 * Implements the GOST 28147-89 block cycle and the gamma built on it. GammaCrypt clamps the block
 * count. For each block, GammaStep updates the counters and encrypts them in place; the result is
 * XORed into the data and also carried as the next counter state.
 */
#include "gost_gamma.h"

#include <algorithm>

#include "wipe.h"

namespace {

std::uint32_t Substitute(std::uint32_t s, const GammaSBox& sbox) {
    std::uint32_t out = 0;
    for (int j = 0; j < 8; ++j)
        out |= std::uint32_t(sbox.rows[j][(s >> (4 * j)) & 0xF] & 0xF) << (4 * j);
    return out;
}

std::uint32_t RoundFunction(std::uint32_t n1, std::uint32_t k, const GammaSBox& sbox) {
    const std::uint32_t s = Substitute(n1 + k, sbox);
    // Addition mod 2^32, then the substitution, then a rotation left by 11 bits.
    return (s << 11) | (s >> 21);
}

// Key word of step i (0..31): K0..K7 three times, then K7..K0.
int KeyIndex(int step) {
    // Worked cases: step 0 uses K0, step 23 uses K7, step 24 uses K7 again, and step 31 uses K0.
    return step < 24 ? step % 8 : 31 - step;
}

}  // namespace

void GostEncryptBlock(std::uint32_t& n1, std::uint32_t& n2, const GammaKey& key,
                      const GammaSBox& sbox) {
    std::uint32_t a = n1;
    std::uint32_t b = n2;
    for (int step = 0; step < 31; ++step) {
        const std::uint32_t s = RoundFunction(a, key[KeyIndex(step)], sbox) ^ b;
        b = a;
        a = s;
    }
    // The 32nd step leaves the halves where they are.
    b ^= RoundFunction(a, key[KeyIndex(31)], sbox);
    n1 = a;
    n2 = b;
}

void GammaCounterUpdate(std::uint32_t& N1, std::uint32_t& N2) {
    N1 += 0x01010101u;
    // The 32-bit sum wraps before the reduction: the carry is lost, not added back.
    const std::uint32_t sum = N2 + 0x01010103u;
    // Example: N2 = 0xFFFFFFFF wraps to 0x01010102, and adding 1 gives 0x01010103. The remainder
    // plus one lies in 1..0xFFFFFFFF, so N2 is never zero.
    N2 = sum % 0xFFFFFFFFu + 1u;
}

void GammaStep(std::uint32_t& N1, std::uint32_t& N2, const GammaKey& key,
               const GammaSBox& sbox) {
    GammaCounterUpdate(N1, N2);
    GostEncryptBlock(N1, N2, key, sbox);
}

void GammaCrypt(std::uint8_t blocks, std::uint32_t N1, std::uint32_t N2,
                std::uint8_t* data, GammaKey key, const GammaSBox& sbox) {
    const int n = std::min<int>(blocks, 32);
    for (int block = 0; block < n; ++block) {
        GammaStep(N1, N2, key, sbox);
        std::uint8_t* p = data + 8 * block;
        for (int i = 0; i < 4; ++i) {
            p[i] ^= std::uint8_t(N1 >> (8 * i));
            p[4 + i] ^= std::uint8_t(N2 >> (8 * i));
        }
    }
    // key, N1 and N2 are this call's own by-value copies, so the wipe leaves the caller's values
    // as they were.
    WipeBytes(key.data(), sizeof key);
    WipeBytes(&N1, sizeof N1);
    WipeBytes(&N2, sizeof N2);
}
