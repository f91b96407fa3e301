/*
 * Turns the system-specific open into an open QFile, and a refusal into words for the operator.
 * OpenForAppend judges the path and returns a descriptor; QFile takes it with AutoCloseHandle, so
 * after success closing the QFile closes the descriptor.
 */
#include "output_file.h"

OutputFileOpening OpenOutputFile(QFile& file, const QString& path) {
    // Closed first so that on any refusal the file is left closed, as the header promises.
    file.close();
    OutputFileOpening opening;
    const int fd = output_file_os::OpenForAppend(path, opening);
    if (fd < 0) return opening;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                   QFileDevice::AutoCloseHandle)) {
        // QFile did not take the descriptor, so it is closed here; systemError stays 0, which
        // gives the "cannot be opened" text.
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
    case OutputFileRefusal::OpenFailed:
        return opening.systemError ? qt_error_string(opening.systemError)
                                   : QStringLiteral("cannot be opened");
    }
    return {};
}
