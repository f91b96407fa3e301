#include "regular_file.h"

#include <system_error>

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec; // a status that cannot be read is no regular file either
    return std::filesystem::is_regular_file(path, ec);
}
