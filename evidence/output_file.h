// Files the program writes its evidence to (the byte trace, the session
// file). Only a regular file that the program creates, or one that its user
// already owns, is written: a FIFO would block the opening (or its writes), a
// device or a folder takes no log, and a symbolic link, a second name of
// another file or a file of another user would send the lines somewhere the
// operator did not name, which matters for a tool run as root on a path in a
// shared folder. Such a path is refused at once, before anything is written.
//
// The files hold card numbers: a file the program creates is its user's
// alone (0600). While the program writes a file it holds a shared lock on
// it, which dies with the process: another run's rotation never removes a
// file that a running program still writes.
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
    Exists,     // a new file was asked for, and the name is taken
    OpenFailed, // the system's reason: no such folder, no access, no space, ...
};

struct OutputFileOpening {
    OutputFileRefusal refusal = OutputFileRefusal::None;
    int systemError = 0; // for OpenFailed
    bool Ok() const { return refusal == OutputFileRefusal::None; }
};

enum class OutputFileCreation {
    AppendOrCreate, // a file named by the operator: appended to
    CreateNew,      // a run's own file: refused (Exists) when the name is taken
};

// Opens path for appending as the program's own file: file is then open
// WriteOnly | Append | Unbuffered, each write handed to the system at once
// (opened on the descriptor: its fileName() is empty, the caller keeps the
// path). On a refusal file stays closed.
OutputFileOpening OpenOutputFile(QFile& file, const QString& path,
                                 OutputFileCreation creation = OutputFileCreation::AppendOrCreate);

// The reason in words, for a message after the path ("is a FIFO, not a
// regular file").
QString OutputFileRefusalWords(const OutputFileOpening& opening);

// Appends bytes (whole lines) to file, which holds sizeBefore bytes of
// ours. True when all were taken; otherwise the file is cut back to
// sizeBefore, so that it never ends inside a line, and *failure has the
// system's reason (no space left, file too large).
bool AppendWhole(QFileDevice& file, const QByteArray& bytes, qint64 sizeBefore, QString* failure);

// Removes the program's file at path unless a running program holds it
// (writes it now) or it is no longer a regular file of this user. True when
// it was removed.
bool RemoveUnlessHeld(const QString& path);

// Makes folder its user's alone (0700) and each of files (paths in it) 0600:
// evidence files of older versions were readable by all.
void KeepPrivate(const QString& folder, const QStringList& files);

namespace output_file_os {
// The OS corner: the checks and the open itself, in output_file_posix.cpp
// and output_file_win.cpp. Returns the opened file's handle for QFile::open
// (a descriptor), or -1 with the refusal filled in.
int OpenForAppend(const QString& path, OutputFileCreation creation, OutputFileOpening& opening);
void CloseHandle(int handle);
bool RemoveUnlessHeld(const QString& path);
void KeepPrivate(const QString& path, bool folder);
} // namespace output_file_os
