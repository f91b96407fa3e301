// A second, deliberately plain reading of a firmware image file: cut the text
// at its end mark (a Ctrl-Z first in the text or directly after an LF), split
// it at LF, drop every CR, then check each line for its length, then for room,
// then pair by pair. A text with more than kMaxImageCRs CRs is read only up to
// the CR past that bound, and only its complete lines count, then refused as a
// wrong length.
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
    int lines = 0; // lines stored completely
};

inline RefImageResult ReadImageText(std::string_view text, RefImage& image) {
    if (!text.empty() && text[0] == '\x1A')
        text = {};
    else if (const std::size_t mark = text.find("\n\x1A"); mark != std::string_view::npos)
        text = text.substr(0, mark + 1);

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
        if (line.size() != std::size_t(kLineChars)) return {ImageReadResult::BadLength, out.lines};
        if (out.lines == kMaxBlocks) return {ImageReadResult::TooManyLines, out.lines};
        for (int pos = 0; pos < kBlockBytes; ++pos) {
            const int high = HexValue(line[2 * pos]);
            const int low = HexValue(line[2 * pos + 1]);
            if (high < 0 || low < 0) return {ImageReadResult::BadFormat, out.lines};
            image[pos][out.lines] = std::uint8_t(high * 16 + low);
        }
        ++out.lines;
    }
    if (tooLong) return {ImageReadResult::BadLength, out.lines};
    if (out.lines == 0) out.result = ImageReadResult::NoLines;
    return out;
}

} // namespace fuzz
