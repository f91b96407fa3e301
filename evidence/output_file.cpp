/*
 * Puts the OS corner into Qt terms: OpenOutputFile hands the checked descriptor to a QFile,
 * AppendWhole keeps the file ending on a whole line, and removal and privacy pass straight to
 * output_file_os. A caller opens first, then appends with the size it knew before each write, so
 * that a refused append can be cut back to it.
 */
#include "output_file.h"

OutputFileOpening OpenOutputFile(QFile& file, const QString& path, OutputFileCreation creation) {
    // Closing first drops any file the QFile held, so a refusal leaves it closed rather than still
    // on an older file.
    file.close();
    OutputFileOpening opening;
    const int fd = output_file_os::OpenForAppend(path, creation, opening);
    if (fd < 0) return opening;
    // With AutoCloseHandle the QFile owns the descriptor from here on; if this open fails, it does
    // not, so the descriptor is closed by hand and the refusal is OpenFailed with no system error.
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        output_file_os::CloseHandle(fd);
        opening.refusal = OutputFileRefusal::OpenFailed;
    }
    return opening;
}

QString OutputFileRefusalWords(const OutputFileOpening& opening) {
    switch (opening.refusal) {
    case OutputFileRefusal::None: return {};
    case OutputFileRefusal::Folder: return QStringLiteral("is a folder, not a regular file");
    case OutputFileRefusal::Fifo: return QStringLiteral("is a FIFO, not a regular file");
    case OutputFileRefusal::Device: return QStringLiteral("is a device, not a regular file");
    case OutputFileRefusal::Socket: return QStringLiteral("is a socket, not a regular file");
    case OutputFileRefusal::SymbolicLink:
        return QStringLiteral("is a symbolic link; name the file itself");
    case OutputFileRefusal::OtherOwner: return QStringLiteral("belongs to another user");
    case OutputFileRefusal::HardLinked: return QStringLiteral("has other names (hard links)");
    case OutputFileRefusal::Exists: return QStringLiteral("exists already");
    case OutputFileRefusal::OpenFailed:
        // Only OpenFailed carries a system error number; zero means none was recorded.
        return opening.systemError ? qt_error_string(opening.systemError)
                                   : QStringLiteral("cannot be opened");
    }
    return {};
}

bool AppendWhole(QFileDevice& file, const QByteArray& bytes, qint64 sizeBefore, QString* failure) {
    qint64 done = file.write(bytes);
    // The system may take part of a line and refuse the rest (a disk that
    // fills up) without a reason: ask again for the rest, which gives the
    // system's reason.
    while (done >= 0 && done < bytes.size()) {
        const qint64 more = file.write(bytes.constData() + done, bytes.size() - done);
        if (more <= 0) break;
        done += more;
    }
    // Example: 100 bytes, 60 taken, then a later write that takes nothing: done stays 60, the file
    // is cut back to sizeBefore and the result is false.
    if (done == bytes.size()) return true;
    if (failure)
        *failure = file.error() != QFileDevice::NoError ? file.errorString()
                                                        : QStringLiteral("the system took part of a line");
    // No line cut in the middle, nor a character: the part goes.
    if (done > 0 && !file.isSequential()) file.resize(sizeBefore);
    return false;
}

bool RemoveUnlessHeld(const QString& path) {
    return output_file_os::RemoveUnlessHeld(path);
}

void KeepPrivate(const QString& folder, const QStringList& files) {
    // true marks the folder and false each file, so the OS side changes a folder's mode or a
    // regular file's mode, and never the wrong kind.
    output_file_os::KeepPrivate(folder, true);
    for (const QString& f : files) output_file_os::KeepPrivate(f, false);
}
