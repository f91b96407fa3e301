// Files the program writes its evidence to (the byte trace, the session
// file). Only a regular file that the program creates, or one that its user
// already owns, is written: a FIFO would block the opening (or its writes), a
// device or a folder takes no log, and a symbolic link, a second name of
// another file or a file of another user would send the lines somewhere the
// operator did not name, which matters for a tool run as root on a path in a
// shared folder. Such a path is refused at once, before anything is written.
#pragma once

#include <QFile>
#include <QString>

enum class OutputFileRefusal {
    None,
    Folder,
    Fifo,
    Device,
    Socket,
    SymbolicLink,
    OtherOwner, // belongs to another user
    HardLinked, // the file has other names too
    OpenFailed, // the system's reason: no such folder, no access, no space, ...
};

struct OutputFileOpening {
    OutputFileRefusal refusal = OutputFileRefusal::None;
    int systemError = 0; // for OpenFailed
    bool Ok() const { return refusal == OutputFileRefusal::None; }
};

// Opens path for appending (created when missing) as the program's own
// file: file is then open WriteOnly | Append | Unbuffered, each write handed
// to the system at once (opened on the descriptor: its fileName() is empty,
// the caller keeps the path). On a refusal file stays closed.
OutputFileOpening OpenOutputFile(QFile& file, const QString& path);

// The reason in words, for a message after the path ("is a FIFO, not a
// regular file").
QString OutputFileRefusalWords(const OutputFileOpening& opening);

namespace output_file_os {
// The OS corner: the checks and the open itself, in output_file_posix.cpp
// and output_file_win.cpp. Returns the opened file's handle for QFile::open
// (a descriptor), or -1 with the refusal filled in.
int OpenForAppend(const QString& path, OutputFileOpening& opening);
void CloseHandle(int handle);
} // namespace output_file_os
