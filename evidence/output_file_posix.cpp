// OS CORNER: opening an output file on a POSIX system without following a
// symbolic link, without blocking on a FIFO and without taking a terminal;
// the lock that marks it as being written (flock: it belongs to the open
// file, not the process, so a second opening in the same process is kept
// out too, and it dies with the process); removing a file only under the
// lock's exclusive form.
#include "output_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

namespace {
int openChecked(const QByteArray& name, OutputFileCreation creation, OutputFileOpening& opening) {
    // What is there already is judged before it is opened: a device is never
    // opened at all.
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0) {
        // Whatever stands at a new file's name takes the name.
        opening.refusal = creation == OutputFileCreation::CreateNew ? OutputFileRefusal::Exists : refusalFor(info);
        if (opening.refusal != OutputFileRefusal::None) return -1;
    }
    // And again on what was opened, in case the path changed in between:
    // O_NOFOLLOW refuses a link put there, O_NONBLOCK keeps a FIFO from
    // blocking, O_NOCTTY a terminal from becoming ours.
    const int exclusive = creation == OutputFileCreation::CreateNew ? O_EXCL : 0;
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_APPEND | O_CREAT | exclusive | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          0600);
    if (fd < 0) {
        opening.refusal = errno == EEXIST && exclusive ? OutputFileRefusal::Exists
                        : errno == ELOOP ? OutputFileRefusal::SymbolicLink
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
} // namespace

int OpenForAppend(const QString& path, OutputFileCreation creation, OutputFileOpening& opening) {
    const QByteArray name = QFile::encodeName(path);
    // Another run's rotation may remove the file between its opening and
    // the lock (it removes only under the exclusive lock): a file with no
    // name left after the lock is opened again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openChecked(name, creation, opening);
        if (fd < 0) return -1;
        // Shared: two programs told to append to one file both may. It waits
        // only for a rotation that holds the file for its removal.
        if (::flock(fd, LOCK_SH) != 0) return fd; // a file system without locks: written all the same
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_nlink > 0) return fd;
        ::close(fd);
    }
    opening.refusal = OutputFileRefusal::OpenFailed;
    opening.systemError = ENOENT;
    return -1;
}

bool RemoveUnlessHeld(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat opened {}, named {};
    // Only while no one else holds it, and only the file that was checked.
    const bool removable = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 &&
                           S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
                           ::lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
                           named.st_ino == opened.st_ino;
    const bool removed = removable && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

void KeepPrivate(const QString& path, bool folder) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || info.st_uid != ::geteuid()) return;
    if (folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode))
        ::chmod(name.constData(), folder ? 0700 : 0600);
}

void CloseHandle(int fd) {
    ::close(fd);
}

} // namespace output_file_os
