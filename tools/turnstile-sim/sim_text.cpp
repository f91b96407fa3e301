/*
 * Helpers that turn raw bytes into readable log text, parse decimal or 0x-prefixed numbers up to a
 * limit, and split a console line into blank-separated words.
 */
#include "sim_text.h"

#include "hex_digits.h"

#include <charconv>

namespace {
constexpr std::size_t kShownBytes = 32;
} // namespace

std::string ShowBytes(std::string_view bytes) {
    std::string out;
    // The input is cut only when it runs more than 8 bytes past the limit. A 40-byte input is
    // shown whole, while a 41-byte one shows 32 bytes and then "... (41 bytes)".
    const std::size_t shown = bytes.size() > kShownBytes + 8 ? kShownBytes : bytes.size();
    for (std::size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // A backslash is escaped too, so that a shown "\x" always begins an escape.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out.push_back(static_cast<char>(b));
        } else {
            out += "\\x";
            out.push_back(hex_digits::High(b));
            out.push_back(hex_digits::Low(b));
        }
    }
    if (shown < bytes.size()) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text, std::uint64_t max) {
    int base = 10;
    // The size check needs at least one digit after the prefix. "0x" alone stays base 10 and
    // fails, because the parse stops at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be consumed, so "12a" is refused. A sign is refused, as from_chars takes
    // none for an unsigned type.
    if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
    return value;
}

std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}
