// Only regular files are read. A FIFO blocks its reader until some other
// program writes to it, a device such as /dev/zero never ends, and a folder
// has nothing to read: each reader refuses them before opening the path.
#pragma once

#include <filesystem>

// True when path names a regular file, following symbolic links. False for a
// FIFO, a device, a socket, a folder, or a path that does not exist.
bool IsRegularFile(const std::filesystem::path& path);

// What is at path, for a reader that tells the user why it refuses: nothing
// (a name mistyped), a regular file, or something else (a FIFO, a device, a
// folder, a status that cannot be read).
enum class PathKind { Missing, RegularFile, Other };
PathKind KindOfPath(const std::filesystem::path& path);
