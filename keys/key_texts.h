// The key layer's words for the operator, in Russian (UTF-8): why a key file,
// a held key or the key settings file is refused. They name files and what is
// wrong with them, never a value of a key.
#pragma once

#include "key_block.h"
#include "key_file.h"
#include "key_refusal.h"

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

// The operator's words for a refused key settings file or key file: the
// window's box and log, turnstile-cli key's standard error. Empty for None.
std::string KeyRefusalText(const KeyRefusalFacts& refused);
