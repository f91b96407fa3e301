/*
 * Turns a 12-digit held key into the controller's block. ParseHexByte reads each digit pair
 * through hex_digits, and BuildKeyBlock splits the byte into nibbles and encodes each one.
 */
#include "key_block.h"

#include "hex_digits.h"

namespace {

std::uint8_t EncodeNibble(std::uint8_t n) {
    // Examples: n = 0xA gives 5 * 16 + 10 = 0x5A, and n = 3 gives 0xC3.
    return std::uint8_t((15 - n) * 16 + n);
}

}  // namespace

void ParseHexByte(std::string_view text, std::uint8_t& value, bool& failed) {
    failed = false;
    if (text.size() != 2) {
        failed = true;
        return;
    }
    const int pair = hex_digits::PairValue(text[0], text[1]);
    if (pair < 0) {
        failed = true;
        return;
    }
    value = std::uint8_t(pair);
}

KeyBlockResult BuildKeyBlock(std::string_view heldKey) {
    KeyBlockResult result;
    if (heldKey.size() != 12)
        return result;
    for (std::size_t i = 0; i < 6; ++i) {
        std::uint8_t value = 0;
        bool failed = false;
        ParseHexByte(heldKey.substr(2 * i, 2), value, failed);
        if (failed) {
            result.status = KeyBlockStatus::BadParams;
            WipeBytes(result.block.data(), result.block.size());
            return result;
        }
        result.block[2 * i] = EncodeNibble(value >> 4);
        result.block[2 * i + 1] = EncodeNibble(value & 0xF);
        WipeBytes(&value, sizeof value);
    }
    result.status = KeyBlockStatus::Ok;
    return result;
}
