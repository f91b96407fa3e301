#include "regular_file.h"

#include <system_error>

bool IsRegularFile(const std::filesystem::path& path) {
    std::error_code ec; // a status that cannot be read is no regular file either
    return std::filesystem::is_regular_file(path, ec);
}

PathKind KindOfPath(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) return PathKind::Missing;
    return !ec && std::filesystem::is_regular_file(status) ? PathKind::RegularFile : PathKind::Other;
}
