// A second, deliberately plain reading of a firmware image file: split the
// whole text at LF, drop every CR, treat a Ctrl-Z as the end mark only when it
// is the file's last byte and stands alone or directly after an LF, then check
// each line for its length, then for room, then pair by pair.
// fuzz_firmware_image compares the product's readers with it.
#pragma once

#include "firmware_image.h"
#include "fuzz_check.h"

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
    if (text == "\x1A" || (text.size() >= 2 && text.substr(text.size() - 2) == "\n\x1A"))
        text.remove_suffix(1);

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
    if (out.lines == 0) out.result = ImageReadResult::NoLines;
    return out;
}

} // namespace fuzz
