// The two secrets of a deployment, the substitution table and the key-file key,
// read from a settings file. No value of either is built into the program.
//
//   [keys]
//   gamma_sbox   = 128 hexadecimal digits: row 0 entries 0..15, then row 1, ...
//   key_file_key = 64 hexadecimal digits: 32 bytes, K0 first, each word least
//                  significant byte first
//
// A refusal gives the file and what is wrong with it as facts (key_refusal.h),
// never a value; key_texts words them.
#pragma once

#include "key_refusal.h"

#include <string>

#include "gost_gamma.h"

struct KeySettings {
    GammaSBox sbox;
    GammaKey key;

    ~KeySettings();
};

struct KeySettingsResult {
    bool ok = false;
    KeySettings settings{};
    KeyRefusalFacts refused; // why not, when not ok
};

// Where the settings are: the environment value when it is set (even if the file
// is missing, so that the error names it), else the user's
// turnstile-console/turnstile-console.ini in userConfigDir, else
// turnstile-console.ini in siteDir (the site's /etc/turnstile-console; on
// Windows the program's own folder, as portable installs expect), whichever
// exists first. Empty when neither exists. An empty folder is not looked in.
// Paths are UTF-8.
std::string FindKeySettingsPath(const char* envValue, const std::string& userConfigDir,
                                const std::string& siteDir);

KeySettingsResult LoadKeySettings(const std::string& path);

// FindKeySettingsPath then LoadKeySettings; when no file is found, the refusal
// lists every place that was looked at.
KeySettingsResult LocateAndLoadKeySettings(const char* envValue,
                                           const std::string& userConfigDir,
                                           const std::string& siteDir);
