// OS CORNER: opening an output file on Windows. What stands at the path is
// judged before it is opened (a link, a folder, a device name); the file is
// then opened through the C runtime for appending. The runtime opens it
// without delete sharing, so that while the program writes it no other
// program removes it: that is the lock the POSIX side takes with flock.
#include "output_file.h"

#include <filesystem>
#include <system_error>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace output_file_os {

int OpenForAppend(const QString& path, OutputFileCreation creation, OutputFileOpening& opening) {
    const std::filesystem::path name(path.toStdWString());
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(name, ec);
    if (!ec && std::filesystem::exists(status)) {
        if (creation == OutputFileCreation::CreateNew) {
            opening.refusal = OutputFileRefusal::Exists;
            return -1;
        }
        switch (status.type()) {
        case std::filesystem::file_type::regular: break;
        case std::filesystem::file_type::directory: opening.refusal = OutputFileRefusal::Folder; return -1;
        case std::filesystem::file_type::symlink: opening.refusal = OutputFileRefusal::SymbolicLink; return -1;
        case std::filesystem::file_type::fifo: opening.refusal = OutputFileRefusal::Fifo; return -1;
        case std::filesystem::file_type::socket: opening.refusal = OutputFileRefusal::Socket; return -1;
        default: opening.refusal = OutputFileRefusal::Device; return -1;
        }
    }
    const int exclusive = creation == OutputFileCreation::CreateNew ? _O_EXCL : 0;
    const int fd = ::_wopen(name.c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | exclusive | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        opening.refusal = errno == EEXIST && exclusive ? OutputFileRefusal::Exists : OutputFileRefusal::OpenFailed;
        opening.systemError = errno;
    }
    return fd;
}

void CloseHandle(int fd) {
    ::_close(fd);
}

bool RemoveUnlessHeld(const QString& path) {
    // A file that another program has open refuses its removal by itself.
    const std::filesystem::path name(path.toStdWString());
    std::error_code ec;
    if (std::filesystem::symlink_status(name, ec).type() != std::filesystem::file_type::regular) return false;
    return std::filesystem::remove(name, ec) && !ec;
}

void KeepPrivate(const QString&, bool) {
    // The user's local application data folder is the user's alone already.
}

} // namespace output_file_os
