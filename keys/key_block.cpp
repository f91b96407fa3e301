#include "key_block.h"

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::uint8_t EncodeNibble(std::uint8_t n) {
    return std::uint8_t((15 - n) * 16 + n);
}

}  // namespace

const char* KeyBlockStatusText(KeyBlockStatus status) {
    switch (status) {
    case KeyBlockStatus::Ok:
        return "";
    case KeyBlockStatus::BadLength:
        return "Неверная длина ключа или он не загружен";
    case KeyBlockStatus::BadParams:
        return "Параметры ключа  неверны";
    }
    return "";
}

void ParseHexByte(std::string_view text, std::uint8_t& value, bool& failed) {
    failed = false;
    if (text.size() != 2) {
        failed = true;
        return;
    }
    const std::size_t high = kHexDigits.find(ToUpperAscii(text[0]));
    const std::size_t low = kHexDigits.find(ToUpperAscii(text[1]));
    if (high == std::string_view::npos || low == std::string_view::npos) {
        failed = true;
        return;
    }
    value = std::uint8_t(high * 16 + low);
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
