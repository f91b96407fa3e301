// The key layer's words for the operator, in one place.
#pragma once

// The reason, after the path, where a key reader refuses what is not a
// regular file (UTF-8).
inline constexpr const char* kNotRegularFileReason = "не является обычным файлом";
