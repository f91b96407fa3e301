/*
 * Locates the deployment's key settings file, reads it whole up to a size bound, finds the two
 * entries of its [keys] section and decodes their hexadecimal digits into the substitution table
 * and the eight 32-bit key words. LoadKeySettings runs the steps in order (ReadText, FindEntries,
 * DecodeSBox, DecodeKey), and the first step that fails records its fault in the result's refusal
 * facts. Every temporary copy of the file's text and of the decoded digits is wiped before it
 * goes, and on any failure the partly filled table and key are wiped too.
 */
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

// Builds the path from a u8string so that the bytes are taken as UTF-8 rather than in the system's
// narrow encoding.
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
    // An empty folder adds no place, so with both folders empty nothing is looked at and the
    // refusal lists no places.
    std::vector<fs::path> places;
    if (!userConfigDir.empty())
        places.push_back(PathFromUtf8(userConfigDir) / kXdgSubdir / kFileName);
    if (!siteDir.empty())
        places.push_back(PathFromUtf8(siteDir) / kFileName);
    return places;
}

// An error while checking counts as absent.
bool Exists(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// Trimming '\r' lets lines with CRLF ends compare like LF lines.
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
std::optional<std::string> ReadText(const fs::path& path, KeyRefusalFacts& refused) {
    const auto refuse = [&refused](KeyRefusal refusal, KeySettingsFault fault = KeySettingsFault::None) {
        refused.refusal = refusal;
        refused.fault = fault;
        return std::nullopt;
    };
    // Existence is checked first, so a file named by the environment that is not there gets its
    // own refusal rather than a read failure.
    if (!Exists(path))
        return refuse(KeyRefusal::SettingsNotFound);
    if (!IsRegularFile(path)) // a FIFO would block here, a device never end
        return refuse(KeyRefusal::SettingsUnreadable, KeySettingsFault::CannotRead);
    // Asking for one byte more than the limit tells a file of exactly 65536 bytes (accepted) from
    // a longer one: a 70000-byte file yields 65537 bytes and is refused.
    BinaryFileRead read = ReadBinaryFile(path, kMaxFileSize + 1);
    std::string& text = read.bytes;
    if (read.status == BinaryFileStatus::CannotOpen)
        return refuse(KeyRefusal::SettingsUnreadable, KeySettingsFault::CannotOpen);
    // Whatever part of the file was read before the failure may hold secrets, so it is wiped.
    if (read.status == BinaryFileStatus::CannotRead) {
        WipeString(text);
        return refuse(KeyRefusal::SettingsUnreadable, KeySettingsFault::CannotRead);
    }
    if (text.size() > kMaxFileSize) {
        WipeString(text);
        refused.maxBytes = kMaxFileSize;
        return refuse(KeyRefusal::SettingsTooLarge);
    }
    return std::move(text); // moved, not copied: no unwiped copy stays behind
}

// The views point into the text ReadText returned, so they are only valid until LoadKeySettings
// wipes that text.
struct Entries {
    bool sawSection = false;
    std::optional<std::string_view> sbox;
    std::optional<std::string_view> key;
};

// A fault of the file's contents, naming the section or entry; false, so that
// a check can return it.
bool Malformed(KeyRefusalFacts& refused, KeySettingsFault fault, const char* entry) {
    refused.fault = fault;
    refused.entry = entry;
    return false;
}

// False with the fault in refused. Entries point into text.
bool FindEntries(std::string_view text, Entries& entries, KeyRefusalFacts& refused) {
    // A leading UTF-8 byte order mark is skipped so that the first line still parses.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    bool inSection = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // When there is no '\n', the last line runs to the end and the whole rest is consumed,
        // ending the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        // A later section header switches the section off again, but sawSection stays true once
        // [keys] has been seen; "[ keys ]" also matches because the name is trimmed.
        if (line.front() == '[' && line.back() == ']') {
            inSection = Trim(line.substr(1, line.size() - 2)) == kSection;
            entries.sawSection = entries.sawSection || inSection;
            continue;
        }
        const std::size_t equals = line.find('=');
        // Lines outside [keys] and lines without '=' are skipped without a fault.
        if (!inSection || equals == std::string_view::npos)
            continue;
        const std::string_view name = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // An unknown name matches neither pair and is ignored. An empty value still counts as set,
        // so a later decode refuses it as WrongLength with found 0.
        for (auto [entryName, slot] : {std::pair{kSBoxEntry, &entries.sbox},
                                       std::pair{kKeyEntry, &entries.key}}) {
            if (name != entryName)
                continue;
            if (slot->has_value())
                return Malformed(refused, KeySettingsFault::RepeatedEntry, entryName);
            *slot = value;
        }
    }
    // Checked in this order, so a file lacking everything reports the missing section, not the
    // entries.
    if (!entries.sawSection)
        return Malformed(refused, KeySettingsFault::NoSection, kSection);
    if (!entries.sbox)
        return Malformed(refused, KeySettingsFault::NoEntry, kSBoxEntry);
    if (!entries.key)
        return Malformed(refused, KeySettingsFault::NoEntry, kKeyEntry);
    return true;
}

// Decodes exactly N hexadecimal digits into nibbles.
template <std::size_t N>
bool DecodeDigits(std::string_view value, const char* name, std::array<std::uint8_t, N>& nibbles,
                  KeyRefusalFacts& refused) {
    // Length is checked before any digit: 127 digits for the table gives wanted 128, found 127.
    if (value.size() != N) {
        refused.wanted = N;
        refused.found = value.size();
        return Malformed(refused, KeySettingsFault::WrongLength, name);
    }
    for (std::size_t i = 0; i < N; ++i) {
        const int digit = hex_digits::Value(value[i]);
        if (digit < 0) {
            // Counted from 1, so in "0G…" the fault is at position 2.
            refused.position = i + 1;
            return Malformed(refused, KeySettingsFault::NotHex, name);
        }
        nibbles[i] = std::uint8_t(digit);
    }
    return true;
}

bool DecodeSBox(std::string_view value, GammaSBox& sbox, KeyRefusalFacts& refused) {
    std::array<std::uint8_t, kSBoxDigits> nibbles{};
    bool good = DecodeDigits(value, kSBoxEntry, nibbles, refused);
    // Each of the 8 rows takes 16 nibbles; a row is a permutation only when its 16 entries set all
    // 16 bits of seen. A repeated value leaves a bit clear, for example two 5s and no 7 gives
    // 0xFF7F. The loop stops at the first bad row, whose number counts from 0.
    for (std::size_t row = 0; good && row < 8; ++row) {
        unsigned seen = 0;
        for (std::size_t e = 0; e < 16; ++e) {
            const std::uint8_t entry = nibbles[16 * row + e];
            // The entry is stored even when the row later fails; the caller wipes the table on
            // failure.
            sbox.rows[row][e] = entry;
            seen |= 1u << entry;
        }
        if (seen != 0xFFFFu) {
            refused.row = row;
            good = Malformed(refused, KeySettingsFault::NotPermutation, kSBoxEntry);
        }
    }
    WipeBytes(nibbles.data(), nibbles.size());
    return good;
}

bool DecodeKey(std::string_view value, GammaKey& key, KeyRefusalFacts& refused) {
    std::array<std::uint8_t, kKeyDigits> nibbles{};
    const bool good = DecodeDigits(value, kKeyEntry, nibbles, refused);
    if (good) {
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
    return good;
}

}  // namespace

// The table and key are wiped whenever settings are destroyed, including the copy held in each
// result.
KeySettings::~KeySettings() {
    WipeBytes(&sbox, sizeof sbox);
    WipeBytes(&key, sizeof key);
}

std::string FindKeySettingsPath(const char* envValue, const std::string& userConfigDir,
                                const std::string& siteDir) {
    // An empty variable is treated as unset. A set one is returned even if no file is there, so
    // that the refusal names it.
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
    KeyRefusalFacts& refused = result.refused;
    refused.path = path;
    std::optional<std::string> text = ReadText(PathFromUtf8(path), refused);
    if (!text)
        return result;

    Entries entries;
    // The && short-circuits, so each step runs only after the previous one succeeded. The text is
    // wiped only after decoding, because the entries point into it.
    result.ok = FindEntries(*text, entries, refused) && DecodeSBox(*entries.sbox, result.settings.sbox, refused) &&
                DecodeKey(*entries.key, result.settings.key, refused);
    WipeString(*text);

    // Success clears every fact, the path included. On failure the refusal becomes
    // SettingsMalformed, which is reached only by a content fault, because read failures returned
    // above with their own refusal.
    if (result.ok) {
        refused = {};
    } else {
        refused.refusal = KeyRefusal::SettingsMalformed;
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

    // Reached only when the environment names no file and no candidate exists; the places are
    // listed in the order they were looked at.
    KeySettingsResult result;
    result.refused.refusal = KeyRefusal::SettingsMissing;
    for (const fs::path& place : Candidates(userConfigDir, siteDir))
        result.refused.places.push_back(Utf8FromPath(place));
    return result;
}
