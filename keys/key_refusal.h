// Why a key could not be loaded, as a stable code: the one table for every
// front end that reports it (turnstile-cli key --json's "refusal"), and the
// facts each refusal's words need. The operator's words are made from these
// in key_texts, and nowhere else.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class KeyRefusal {
    None,
    SettingsMissing,    // no key settings file in any place looked in
    SettingsNotFound,   // the file named by the environment is not there
    SettingsUnreadable, // it cannot be opened or read, or is not a regular file
    SettingsTooLarge,   // larger than a settings file can be
    SettingsMalformed,  // no [keys] section or entry, a repeated entry, wrong digits
    NotFound,           // no key file at the path
    NotAFile,           // the path is a folder, a device, a FIFO ...
    Unreadable,         // the key file cannot be opened or read
    WrongSize,          // not the 16 bytes of a key file
    CrcMismatch,        // the encrypted key fails its CRC-16
};

constexpr std::string_view KeyRefusalCode(KeyRefusal refusal) {
    switch (refusal) {
    case KeyRefusal::None: return {};
    case KeyRefusal::SettingsMissing: return "settings_missing";
    case KeyRefusal::SettingsNotFound: return "settings_not_found";
    case KeyRefusal::SettingsUnreadable: return "settings_unreadable";
    case KeyRefusal::SettingsTooLarge: return "settings_too_large";
    case KeyRefusal::SettingsMalformed: return "settings_malformed";
    case KeyRefusal::NotFound: return "not_found";
    case KeyRefusal::NotAFile: return "not_a_file";
    case KeyRefusal::Unreadable: return "unreadable";
    case KeyRefusal::WrongSize: return "wrong_size";
    case KeyRefusal::CrcMismatch: return "crc_mismatch";
    }
    return {};
}

// Which fault of a settings file that is there, where one code covers several.
enum class KeySettingsFault {
    None,
    CannotOpen,     // SettingsUnreadable: the file would not open
    CannotRead,     // SettingsUnreadable: not a regular file, or reading failed
    NoSection,      // SettingsMalformed, and the rest below
    NoEntry,
    RepeatedEntry,
    WrongLength,
    NotHex,
    NotPermutation,
};

// A refusal and the facts its words need. Names of files, sections and
// entries, counts and positions: never a value of a key or of the table.
struct KeyRefusalFacts {
    KeyRefusal refusal = KeyRefusal::None;
    KeySettingsFault fault = KeySettingsFault::None;
    std::string path;                // the settings file or the key file (UTF-8)
    std::vector<std::string> places; // SettingsMissing: where it was looked for, in order
    std::string entry;               // the section or entry at fault
    std::size_t maxBytes = 0;        // SettingsTooLarge: what a settings file may hold
    std::size_t wanted = 0;          // WrongLength: the digits needed
    std::size_t found = 0;           // WrongLength: the characters there
    std::size_t position = 0;        // NotHex: the character at fault, counting from 1
    std::size_t row = 0;             // NotPermutation: the table's row, counting from 0
    std::string systemReason;        // Unreadable key file: the system's own words

    bool Refused() const { return refusal != KeyRefusal::None; }
};
