// Only regular files are read. A FIFO blocks its reader until some other
// program writes to it, a device such as /dev/zero never ends, and a folder
// has nothing to read: each reader refuses them before opening the path.
#pragma once

#include <filesystem>

// True when path names a regular file, following symbolic links. False for a
// FIFO, a device, a socket, a folder, or a path that does not exist.
bool IsRegularFile(const std::filesystem::path& path);
