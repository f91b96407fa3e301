// OS CORNER: opening an output file on a POSIX system without following a
// symbolic link, without blocking on a FIFO and without taking a terminal.
#include "output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
OutputFileRefusal kindOf(mode_t mode) {
    if (S_ISREG(mode)) return OutputFileRefusal::None;
    if (S_ISDIR(mode)) return OutputFileRefusal::Folder;
    if (S_ISFIFO(mode)) return OutputFileRefusal::Fifo;
    if (S_ISLNK(mode)) return OutputFileRefusal::SymbolicLink;
    if (S_ISSOCK(mode)) return OutputFileRefusal::Socket;
    return OutputFileRefusal::Device;
}

OutputFileRefusal refusalFor(const struct stat& info) {
    if (const OutputFileRefusal kind = kindOf(info.st_mode); kind != OutputFileRefusal::None)
        return kind;
    if (info.st_uid != ::geteuid()) return OutputFileRefusal::OtherOwner;
    if (info.st_nlink > 1) return OutputFileRefusal::HardLinked;
    return OutputFileRefusal::None;
}
} // namespace

namespace output_file_os {

int OpenForAppend(const QString& path, OutputFileOpening& opening) {
    const QByteArray name = QFile::encodeName(path);
    // What is there already is judged before it is opened: a device is never
    // opened at all.
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0) {
        opening.refusal = refusalFor(info);
        if (opening.refusal != OutputFileRefusal::None) return -1;
    }
    // And again on what was opened, in case the path changed in between:
    // O_NOFOLLOW refuses a link put there, O_NONBLOCK keeps a FIFO from
    // blocking, O_NOCTTY a terminal from becoming ours.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0666);
    if (fd < 0) {
        opening.refusal = errno == ELOOP ? OutputFileRefusal::SymbolicLink
                        : errno == ENXIO ? OutputFileRefusal::Fifo // a FIFO with no reader
                        : errno == EISDIR ? OutputFileRefusal::Folder
                                          : OutputFileRefusal::OpenFailed;
        opening.systemError = errno;
        return -1;
    }
    if (::fstat(fd, &info) != 0 || (opening.refusal = refusalFor(info)) != OutputFileRefusal::None) {
        if (opening.refusal == OutputFileRefusal::None) {
            opening.refusal = OutputFileRefusal::OpenFailed;
            opening.systemError = errno;
        }
        ::close(fd);
        return -1;
    }
    // Writes to a regular file do not block; a plain descriptor from here on.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

void CloseHandle(int fd) {
    ::close(fd);
}

} // namespace output_file_os
