// Hexadecimal digits, for every library of the tree: the one decoder and the
// one encoder, of a digit and of a pair. Each subsystem names its own
// operation on top (HexToBytes, ParseHexByte, ParseHexPair, the key settings,
// the trace file).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hex_digits {

// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f', -1 for any other character,
// indexed by the character's byte: a pair is decoded per byte of an image or
// key text, so the decoding is a lookup rather than a chain of calls.
inline constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    std::array<std::int8_t, 256> values{};
    for (int c = 0; c < 256; ++c) values[std::size_t(c)] = -1;
    for (int d = 0; d < 10; ++d) values[std::size_t('0' + d)] = std::int8_t(d);
    for (int d = 0; d < 6; ++d) {
        values[std::size_t('A' + d)] = std::int8_t(10 + d);
        values[std::size_t('a' + d)] = std::int8_t(10 + d);
    }
    return values;
}();

// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f'; -1 for any other character.
constexpr int Value(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

// The byte of two digits, high digit first; -1 when either is not a digit.
constexpr int PairValue(char high, char low) {
    const int h = kDigitValues[static_cast<unsigned char>(high)];
    const int l = kDigitValues[static_cast<unsigned char>(low)];
    return (h < 0 || l < 0) ? -1 : h * 16 + l;
}

// The upper-case digit of the low four bits of nibble.
constexpr char Upper(unsigned nibble) {
    return "0123456789ABCDEF"[nibble & 0xFu];
}

// The two upper-case digits of a byte, high nibble first.
constexpr char High(std::uint8_t byte) { return Upper(byte >> 4); }
constexpr char Low(std::uint8_t byte) { return Upper(byte); }

} // namespace hex_digits
