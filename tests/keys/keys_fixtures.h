// Shared known answers and small helpers of the key tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "gost_gamma.h"
#include "key_settings.h"

namespace keys_test {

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

inline QByteArray Hex32(std::uint32_t value) {
    return "0x" + QByteArray::number(value, 16).rightJustified(8, '0').toUpper();
}

inline QByteArray HexBytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).toHex(' ').toUpper();
}

template <std::size_t N>
QByteArray HexBytes(const std::array<std::uint8_t, N>& bytes) {
    return HexBytes(bytes.data(), N);
}

// True when text holds any run of `window` characters of secretHex, in either case.
inline bool LeaksHex(const QString& text, const QString& secretHex, int window = 6) {
    const QString haystack = text.toUpper();
    const QString secret = secretHex.toUpper();
    for (int i = 0; i + window <= secret.size(); ++i) {
        if (haystack.contains(secret.mid(i, window)))
            return true;
    }
    return false;
}

}  // namespace keys_test
