// Paths that are not regular files, as a careless choice in a file dialog may
// give them: a FIFO nobody writes to (opening it blocks), /dev/zero (never
// ends) and a folder. A reader must refuse each at once; a test that hangs on
// one has found a reader that does not.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <sys/stat.h>

struct NonRegularFile {
    const char* kind;
    QString path;
};

// The three kinds, made inside dir (the FIFO and the folder). An empty list
// when they cannot be made here.
inline QList<NonRegularFile> MakeNonRegularFiles(const QTemporaryDir& dir) {
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    const QString folder = dir.filePath(QStringLiteral("folder"));
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 || !QDir().mkpath(folder) ||
        !QFile::exists(QStringLiteral("/dev/zero")))
        return {};
    return {{"FIFO", fifo}, {"/dev/zero", QStringLiteral("/dev/zero")}, {"folder", folder}};
}
