// Why a key could not be loaded, as a stable code: the one table for every
// front end that reports it (turnstile-cli key --json's "refusal"). The
// operator's words for each stay in key_texts.
#pragma once

#include <string_view>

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
