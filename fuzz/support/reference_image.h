// A second, deliberately plain reading of a firmware image file: cut the text
// at its end mark (a Ctrl-Z first in the text or directly after an LF), split
// it at LF, drop every CR, then check each line for its length, then for room,
// then pair by pair. A text with more than kMaxImageCRs CRs is read only up to
// the CR past that bound, and only its complete lines count, then refused as a
// wrong length. After the mark only padding may stand (Ctrl-Z, CR, LF, NUL,
// blank, tab), at most kMaxEndPadding bytes of it: any other byte refuses the
// text as text after the end mark, more padding as a wrong length. A refusal
// names the line of the text (from 1) where it was found.
// fuzz_firmware_image compares the product's readers with it.
#pragma once

#include "firmware_image.h"
#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Stored bytes by position and line, as FirmwareImage lays them out.
using RefImage = std::array<std::array<std::uint8_t, kMaxBlocks>, kBlockBytes>;

struct RefImageResult {
    ImageReadResult result = ImageReadResult::Ok;
    int lines = 0;       // lines stored completely
    int refusedLine = 0; // the line a refusal names; 0 for Ok and NoLines
};

inline bool IsEndPadding(char c) {
    return c == '\x1A' || c == '\r' || c == '\n' || c == '\0' || c == ' ' || c == '\t';
}

// What follows the end mark, once every line before it was taken.
inline RefImageResult CheckAfterEndMark(std::string_view rest, int lines) {
    int line = lines + 1; // the mark's own line
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '\n') ++line;
        if (!IsEndPadding(rest[i])) return {ImageReadResult::TextAfterEndMark, lines, line};
        if (i + 1 > kMaxEndPadding) return {ImageReadResult::BadLength, lines, line};
    }
    if (lines == 0) return {ImageReadResult::NoLines, 0, 0};
    return {ImageReadResult::Ok, lines, 0};
}

inline RefImageResult ReadImageText(std::string_view text, RefImage& image) {
    std::string_view afterMark;
    bool marked = false;
    if (!text.empty() && text[0] == '\x1A') {
        afterMark = text.substr(1);
        text = {};
        marked = true;
    } else if (const std::size_t mark = text.find("\n\x1A"); mark != std::string_view::npos) {
        afterMark = text.substr(mark + 2);
        text = text.substr(0, mark + 1);
        marked = true;
    }

    bool tooLong = false;
    std::size_t crs = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || ++crs <= kMaxImageCRs) continue;
        tooLong = true;
        text = text.substr(0, i);
        text = text.substr(0, text.rfind('\n') + 1); // npos + 1 is 0: no complete line
        break;
    }

    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current); // the last line, without a line end

    RefImageResult out;
    for (std::string line : lines) {
        std::erase(line, '\r');
        const int at = out.lines + 1;
        if (line.size() != std::size_t(kLineChars)) return {ImageReadResult::BadLength, out.lines, at};
        if (out.lines == kMaxBlocks) return {ImageReadResult::TooManyLines, out.lines, at};
        for (int pos = 0; pos < kBlockBytes; ++pos) {
            const int high = HexValue(line[2 * pos]);
            const int low = HexValue(line[2 * pos + 1]);
            if (high < 0 || low < 0) return {ImageReadResult::BadFormat, out.lines, at};
            image[pos][out.lines] = std::uint8_t(high * 16 + low);
        }
        ++out.lines;
    }
    if (tooLong) return {ImageReadResult::BadLength, out.lines, out.lines + 1};
    if (marked) return CheckAfterEndMark(afterMark, out.lines);
    if (out.lines == 0) out.result = ImageReadResult::NoLines;
    return out;
}

} // namespace fuzz
