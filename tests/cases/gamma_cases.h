// Known values of the key files' gamma, for the Qt tests and the Qt-free
// runner alike: the standard's S-box and example key, and counter updates
// worked out by hand.
#pragma once

#include <cstdint>

#include "gost_gamma.h"
#include "key_settings.h"

namespace test_cases {

// The GOST R 34.12-2015 64-bit table (id-tc26-gost-28147-param-Z), row 0 first.
inline const char* const kParamZHex =
    "C462A5B9E8D703F168239A5C1E47BD0FB3582FADE174C960C821D4F670A53E9B"
    "7F5A816D093EB42C5DF692CAB78143E08E25691CF4B0DA3717ED05834FA69CB2";

// Key of that standard's 64-bit example, K0 = 0xffeeddcc first.
inline const GammaKey kExampleKey = {0xffeeddcc, 0xbbaa9988, 0x77665544, 0x33221100,
                                     0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff};
// The same key as a settings entry: K0 first, each word least significant byte first.
inline const char* const kExampleKeyHex =
    "CCDDEEFF8899AABB4455667700112233F3F2F1F0F7F6F5F4FBFAF9F8FFFEFDFC";

inline GammaSBox SBoxFromHex(const char* hex) {
    GammaSBox sbox{};
    for (int i = 0; i < 128; ++i) {
        const char c = hex[i];
        sbox.rows[i / 16][i % 16] = std::uint8_t(c <= '9' ? c - '0' : c - 'A' + 10);
    }
    return sbox;
}

inline GammaSBox ParamZ() {
    return SBoxFromHex(kParamZHex);
}

inline KeySettings ExampleSettings() {
    return KeySettings{ParamZ(), kExampleKey};
}

struct CounterUpdateCase {
    const char* name;
    std::uint32_t n1, n2, n1After, n2After;
};

inline constexpr CounterUpdateCase kCounterUpdateCases[] = {
    {"N1 wraps, N2 0", 0xFFFFFFFFu, 0u, 0x01010100u, 0x01010104u},
    {"N1 0, N2 just below the top", 0u, 0xFEFEFEFBu, 0x01010101u, 0xFFFFFFFFu},
    {"N2 sum exactly 2^32-1", 1u, 0xFEFEFEFCu, 0x01010102u, 1u},
    {"N2 sum wraps to 0, carry dropped", 2u, 0xFEFEFEFDu, 0x01010103u, 1u},
    {"N2 all ones, carry dropped", 3u, 0xFFFFFFFFu, 0x01010104u, 0x01010103u},
    {"N2 1", 0x12345678u, 1u, 0x13355779u, 0x01010105u},
};

// Gamma runs checked against the second derivation (gamma_reference.h).
struct GammaRunCase {
    const char* name;
    int blocks;
    std::uint32_t n1, n2;
};

inline constexpr GammaRunCase kGammaRunCases[] = {
    {"1 block, zero synchro", 1, 0u, 0u},
    {"2 blocks", 2, 0x01234567u, 0x89ABCDEFu},
    {"5 blocks, N2 where the carry drops", 5, 0xFFFFFFFFu, 0xFEFEFEFDu},
    {"7 blocks, all-ones synchro", 7, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {"32 blocks", 32, 0xA5A5A5A5u, 0x5A5A5A5Au},
};

} // namespace test_cases
