// The held key (12 hex digits) as the 12-byte block that the controller takes:
// each key byte gives two block bytes, high nibble first, and a nibble n is
// sent as (15 - n) * 16 + n, so every block byte carries its own complement.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "wipe.h"

// Why a held key gives no block; the words are in key_texts.h.
enum class KeyBlockStatus { Ok, BadLength, BadParams };

// The block carries the key: it is wiped when the result goes.
struct KeyBlockResult {
    KeyBlockStatus status = KeyBlockStatus::BadLength;
    std::array<std::uint8_t, 12> block{};  // on Ok

    ~KeyBlockResult() { WipeBytes(block.data(), block.size()); }
};

// Two hexadecimal digits, either case, to a byte. On failure failed is true and
// value is left as it was.
void ParseHexByte(std::string_view text, std::uint8_t& value, bool& failed);

// Pairs are parsed from the left; the first bad pair stops the build.
KeyBlockResult BuildKeyBlock(std::string_view heldKey);
