// OS CORNER: opening an output file on Windows. What stands at the path is
// judged before it is opened (a link, a folder, a device name); the file is
// then opened through the C runtime for appending.
#include "output_file.h"

#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace output_file_os {

int OpenForAppend(const QString& path, OutputFileOpening& opening) {
    const std::filesystem::path name(path.toStdWString());
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(name, ec);
    if (!ec && std::filesystem::exists(status)) {
        switch (status.type()) {
        case std::filesystem::file_type::regular: break;
        case std::filesystem::file_type::directory: opening.refusal = OutputFileRefusal::Folder; return -1;
        case std::filesystem::file_type::symlink: opening.refusal = OutputFileRefusal::SymbolicLink; return -1;
        case std::filesystem::file_type::fifo: opening.refusal = OutputFileRefusal::Fifo; return -1;
        case std::filesystem::file_type::socket: opening.refusal = OutputFileRefusal::Socket; return -1;
        default: opening.refusal = OutputFileRefusal::Device; return -1;
        }
    }
    const int fd = ::_wopen(name.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        opening.refusal = OutputFileRefusal::OpenFailed;
        opening.systemError = errno;
    }
    return fd;
}

void CloseHandle(int fd) {
    ::_close(fd);
}

} // namespace output_file_os
