#include "key_settings.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "binary_file.h"
#include "hex_digits.h"
#include "key_texts.h"
#include "regular_file.h"
#include "wipe.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileName = "turnstile-console.ini";
constexpr const char* kXdgSubdir = "turnstile-console";
constexpr const char* kSection = "keys";
constexpr const char* kSBoxEntry = "gamma_sbox";
constexpr const char* kKeyEntry = "key_file_key";
constexpr std::size_t kSBoxDigits = 128;
constexpr std::size_t kKeyDigits = 64;
// A settings file is a few lines; anything far larger is the wrong file.
constexpr std::size_t kMaxFileSize = 64 * 1024;

fs::path PathFromUtf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Utf8FromPath(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Where the file may lie when the environment names none, in the order looked at.
// The user's own file comes before the site's, so that a technician can try
// other settings without the administrator.
std::vector<fs::path> Candidates(const std::string& userConfigDir, const std::string& siteDir) {
    std::vector<fs::path> places;
    if (!userConfigDir.empty())
        places.push_back(PathFromUtf8(userConfigDir) / kXdgSubdir / kFileName);
    if (!siteDir.empty())
        places.push_back(PathFromUtf8(siteDir) / kFileName);
    return places;
}

bool Exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

std::string_view Trim(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Reads at most kMaxFileSize + 1 bytes, so that an oversized file is noticed
// without being read whole.
std::optional<std::string> ReadText(const fs::path& path, const KeySettingsErrorTexts& errors,
                                    std::string& error, KeyRefusal& refusal) {
    if (!Exists(path)) {
        error = errors.NotFound();
        refusal = KeyRefusal::SettingsNotFound;
        return std::nullopt;
    }
    if (!IsRegularFile(path)) { // a FIFO would block here, a device never end
        error = errors.CannotRead();
        refusal = KeyRefusal::SettingsUnreadable;
        return std::nullopt;
    }
    BinaryFileRead read = ReadBinaryFile(path, kMaxFileSize + 1);
    std::string& text = read.bytes;
    if (read.status == BinaryFileStatus::CannotOpen) {
        error = errors.CannotOpen();
        refusal = KeyRefusal::SettingsUnreadable;
        return std::nullopt;
    }
    if (read.status == BinaryFileStatus::CannotRead) {
        WipeString(text);
        error = errors.CannotRead();
        refusal = KeyRefusal::SettingsUnreadable;
        return std::nullopt;
    }
    if (text.size() > kMaxFileSize) {
        WipeString(text);
        error = errors.TooLarge(kMaxFileSize);
        refusal = KeyRefusal::SettingsTooLarge;
        return std::nullopt;
    }
    return std::move(text); // moved, not copied: no unwiped copy stays behind
}

struct Entries {
    bool sawSection = false;
    std::optional<std::string_view> sbox;
    std::optional<std::string_view> key;
};

// Returns an empty string or the error. Entries point into text.
std::string FindEntries(std::string_view text, const KeySettingsErrorTexts& errors, Entries& entries) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = Trim(line.substr(1, line.size() - 2)) == kSection;
            entries.sawSection = entries.sawSection || inSection;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inSection || equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        for (auto [entryName, slot] : {std::pair{kSBoxEntry, &entries.sbox},
                                       std::pair{kKeyEntry, &entries.key}}) {
            if (name != entryName)
                continue;
            if (slot->has_value())
                return errors.Repeated(entryName);
            *slot = value;
        }
    }
    if (!entries.sawSection)
        return errors.NoSection(kSection);
    if (!entries.sbox)
        return errors.NoEntry(kSBoxEntry);
    if (!entries.key)
        return errors.NoEntry(kKeyEntry);
    return {};
}

// Decodes exactly N hexadecimal digits into nibbles.
template <std::size_t N>
std::string DecodeDigits(std::string_view value, const char* name, const KeySettingsErrorTexts& errors,
                         std::array<std::uint8_t, N>& nibbles) {
    if (value.size() != N)
        return errors.WrongLength(name, N, value.size());
    for (std::size_t i = 0; i < N; ++i) {
        const int digit = hex_digits::Value(value[i]);
        if (digit < 0)
            return errors.NotHex(name, i + 1);
        nibbles[i] = std::uint8_t(digit);
    }
    return {};
}

std::string DecodeSBox(std::string_view value, const KeySettingsErrorTexts& errors, GammaSBox& sbox) {
    std::array<std::uint8_t, kSBoxDigits> nibbles{};
    std::string error = DecodeDigits(value, kSBoxEntry, errors, nibbles);
    for (std::size_t row = 0; error.empty() && row < 8; ++row) {
        unsigned seen = 0;
        for (std::size_t e = 0; e < 16; ++e) {
            const std::uint8_t entry = nibbles[16 * row + e];
            sbox.rows[row][e] = entry;
            seen |= 1u << entry;
        }
        if (seen != 0xFFFFu)
            error = errors.NotPermutation(kSBoxEntry, row);
    }
    WipeBytes(nibbles.data(), nibbles.size());
    return error;
}

std::string DecodeKey(std::string_view value, const KeySettingsErrorTexts& errors, GammaKey& key) {
    std::array<std::uint8_t, kKeyDigits> nibbles{};
    std::string error = DecodeDigits(value, kKeyEntry, errors, nibbles);
    if (error.empty()) {
        // Byte b is nibbles[2b] * 16 + nibbles[2b + 1]; word i is bytes 4i..4i+3, low first.
        for (std::size_t word = 0; word < 8; ++word) {
            std::uint32_t k = 0;
            for (std::size_t b = 0; b < 4; ++b) {
                const std::size_t at = 2 * (4 * word + b);
                k |= std::uint32_t(nibbles[at] * 16 + nibbles[at + 1]) << (8 * b);
            }
            key[word] = k;
        }
    }
    WipeBytes(nibbles.data(), nibbles.size());
    return error;
}

}  // namespace

KeySettings::~KeySettings() {
    WipeBytes(&sbox, sizeof sbox);
    WipeBytes(&key, sizeof key);
}

std::string FindKeySettingsPath(const char* envValue, const std::string& userConfigDir,
                                const std::string& siteDir) {
    if (envValue != nullptr && *envValue != '\0')
        return envValue;
    for (const fs::path& place : Candidates(userConfigDir, siteDir)) {
        if (Exists(place))
            return Utf8FromPath(place);
    }
    return {};
}

KeySettingsResult LoadKeySettings(const std::string& path) {
    KeySettingsResult result;
    const KeySettingsErrorTexts errors(path);
    std::optional<std::string> text = ReadText(PathFromUtf8(path), errors, result.error, result.refusal);
    if (!text)
        return result;

    Entries entries;
    result.error = FindEntries(*text, errors, entries);
    if (result.error.empty())
        result.error = DecodeSBox(*entries.sbox, errors, result.settings.sbox);
    if (result.error.empty())
        result.error = DecodeKey(*entries.key, errors, result.settings.key);
    WipeString(*text);

    result.ok = result.error.empty();
    if (!result.ok) {
        result.refusal = KeyRefusal::SettingsMalformed;
        WipeBytes(&result.settings.sbox, sizeof result.settings.sbox);
        WipeBytes(&result.settings.key, sizeof result.settings.key);
    }
    return result;
}

KeySettingsResult LocateAndLoadKeySettings(const char* envValue,
                                           const std::string& userConfigDir,
                                           const std::string& siteDir) {
    const std::string path = FindKeySettingsPath(envValue, userConfigDir, siteDir);
    if (!path.empty())
        return LoadKeySettings(path);

    std::string places;
    for (const fs::path& place : Candidates(userConfigDir, siteDir))
        places += (places.empty() ? "" : "; ") + Utf8FromPath(place);
    KeySettingsResult result;
    result.error = KeySettingsNowhereText(places);
    result.refusal = KeyRefusal::SettingsMissing;
    return result;
}
