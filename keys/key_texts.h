// The key layer's words for the operator, in Russian (UTF-8): why a key file
// or a held key is refused, and what is wrong with the key settings file.
// They name files and what is wrong with them, never a value of a key.
#pragma once

#include "key_block.h"
#include "key_file.h"

#include <cstddef>
#include <string>

// The message for a refused key file; empty for Ok.
const char* KeyFileStatusText(KeyFileStatus status);

// The log line for a refused held key; empty for Ok.
const char* KeyBlockStatusText(KeyBlockStatus status);

// The reason, after the path, where a key reader refuses what is not a
// regular file.
inline constexpr const char* kNotRegularFileReason = "не является обычным файлом";
// ... and where nothing is at the path.
inline constexpr const char* kFileNotFoundReason = "файл не найден";

// What is wrong with the key settings file at path; every text names the file.
class KeySettingsErrorTexts {
public:
    explicit KeySettingsErrorTexts(const std::string& path);

    std::string NotFound() const;
    std::string CannotOpen() const;
    std::string CannotRead() const;
    std::string TooLarge(std::size_t maxBytes) const;
    std::string NoSection(const char* section) const;
    std::string NoEntry(const char* name) const;
    std::string Repeated(const char* name) const;
    std::string WrongLength(const char* name, std::size_t wanted, std::size_t found) const;
    // position counts from 1.
    std::string NotHex(const char* name, std::size_t position) const;
    // row counts from 0.
    std::string NotPermutation(const char* name, std::size_t row) const;

private:
    std::string prefix_;
};

// No settings file at all: the environment names none, and none lies in any of
// places (joined with "; ", empty when there was nowhere to look).
std::string KeySettingsNowhereText(const std::string& places);
