// Any bytes as the key settings file. LoadKeySettings must not crash; it
// either accepts (no refusal, every table row a permutation of 0..15) or
// refuses, and the refusal's words begin with the file's name and quotes no value
// from the file: with the path taken out, no run of six or more hexadecimal
// digits may be left in it (the key is 64 digits, the table 128).
#include "fuzz_check.h"
#include "key_settings.h"
#include "key_texts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "temp_file.h"

namespace {

// A static: removed when the process exits.
const fuzz::TempFile* gFile = nullptr;

std::size_t LongestHexRun(const std::string& text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    for (char c : text) {
        run = fuzz::IsHexDigit(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

void RemoveAll(std::string& text, const std::string& part) {
    for (std::size_t at; (at = text.find(part)) != std::string::npos;)
        text.erase(at, part.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const fuzz::TempFile file("fuzz-key-settings");
    gFile = &file;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gFile->Write(data, size);
    const std::string& path = gFile->Path();
    const KeySettingsResult r = LoadKeySettings(path);
    const std::string words = KeyRefusalText(r.refused);
    const std::string facts = "file " + fuzz::Hex(data, size) + "\nok " + std::to_string(r.ok) +
                              ", error \"" + words + "\"";
    if (r.ok) {
        FUZZ_CHECK(!r.refused.Refused() && words.empty(), facts);
        for (const auto& row : r.settings.sbox.rows) {
            unsigned seen = 0;
            for (std::uint8_t e : row) {
                FUZZ_CHECK(e < 16, facts);
                seen |= 1u << e;
            }
            FUZZ_CHECK(seen == 0xFFFF, facts);
        }
        return 0;
    }
    const std::string prefix = "Файл настроек ключей " + path;
    FUZZ_CHECK(r.refused.Refused(), facts);
    FUZZ_CHECK(words.compare(0, prefix.size(), prefix) == 0, facts);
    std::string rest = words;
    RemoveAll(rest, path);
    FUZZ_CHECK(LongestHexRun(rest) < 6, facts);
    return 0;
}
