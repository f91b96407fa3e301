#include "control_text.h"

#include "hex_digits.h"

namespace {

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t n = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : (b & 0xF0) == 0xE0 ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    const auto b1 = static_cast<unsigned char>(text[i + 1 < text.size() ? i + 1 : i]);
    if (n == 3 && ((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0))) return 0; // overlong, surrogate
    if (n == 4 && ((b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 >= 0x90))) return 0; // overlong, past U+10FFFF
    return n;
}

// Walks the text and hands each control character or stray byte (its code)
// to `replace`, everything else to the output as it stands.
template <typename Replace>
std::string Rewrite(std::string_view text, std::string_view keep, Replace replace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        if (n == 0) {
            replace(out, b);
            ++i;
            continue;
        }
        if (n == 1 && (b < 0x20 || b == 0x7F) && keep.find(char(b)) == std::string_view::npos) {
            replace(out, b);
        } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            replace(out, static_cast<unsigned char>(text[i + 1])); // U+0080..U+009F
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

} // namespace

std::string EscapeControls(std::string_view utf8, std::string_view keep) {
    return Rewrite(utf8, keep, [](std::string& out, unsigned char code) {
        out += "\\x";
        out += hex_digits::High(code);
        out += hex_digits::Low(code);
    });
}

std::string ReplaceControls(std::string_view utf8, char replacement) {
    return Rewrite(utf8, {}, [replacement](std::string& out, unsigned char) { out += replacement; });
}
