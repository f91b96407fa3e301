// Shared known answers and small helpers of the key tests.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "gamma_cases.h"
#include "gost_gamma.h"
#include "key_settings.h"

namespace keys_test {

// The known values live in the shared cases (gamma_cases.h).
using test_cases::ExampleSettings;
using test_cases::kExampleKey;
using test_cases::kExampleKeyHex;
using test_cases::kParamZHex;
using test_cases::ParamZ;
using test_cases::SBoxFromHex;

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
