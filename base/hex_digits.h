// Hexadecimal digits, for every library of the tree: the one decoder and the
// one encoder, of a digit and of a pair. Each subsystem names its own
// operation on top (HexToBytes, ParseHexByte, ParseHexPair, the key settings,
// the trace file).
#pragma once

#include <cstdint>

namespace hex_digits {

// 0..15 for '0'..'9', 'A'..'F' and 'a'..'f'; -1 for any other character.
constexpr int Value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte of two digits, high digit first; -1 when either is not a digit.
constexpr int PairValue(char high, char low) {
    const int h = Value(high);
    const int l = Value(low);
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
