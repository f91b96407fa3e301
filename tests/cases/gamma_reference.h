// A second derivation of the key files' gamma, written from the description of
// how it departs from the standard counter mode, for checking GammaCrypt.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace keys_test {

// The standard's N2 counter: + 0x01010104 modulo 2^32 - 1 with an end-around carry.
inline std::uint32_t StandardNextN2(std::uint32_t n2) {
    std::uint64_t sum = std::uint64_t(n2) + 0x01010104u;
    if (sum > 0xFFFFFFFFu)
        sum = (sum & 0xFFFFFFFFu) + 1;
    return std::uint32_t(sum);
}

// Ours drops the carry out of bit 31, which makes every sum that carried one less.
inline std::uint32_t ExpectedNextN2(std::uint32_t n2) {
    return StandardNextN2(n2) - (n2 >= 0xFEFEFEFDu ? 1u : 0u);
}

using BlockEncryption = std::function<void(std::uint32_t&, std::uint32_t&)>;

// The gamma bytes of `blocks` blocks: no encryption of the synchro first, and
// each counter update starts from the previous block's gamma.
inline std::vector<std::uint8_t> ReferenceGamma(int blocks, std::uint32_t n1, std::uint32_t n2,
                                                const BlockEncryption& encrypt) {
    std::vector<std::uint8_t> gamma;
    for (int block = 0; block < blocks; ++block) {
        n1 += 0x01010101u;
        n2 = ExpectedNextN2(n2);
        encrypt(n1, n2);
        for (std::uint32_t word : {n1, n2})
            for (int i = 0; i < 4; ++i)
                gamma.push_back(std::uint8_t(word >> (8 * i)));
    }
    return gamma;
}

}  // namespace keys_test
