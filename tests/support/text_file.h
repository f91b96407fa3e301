// Reading back the files the program writes, for comparing them in tests.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

// The whole file; empty when it cannot be read.
inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's lines as UTF-8, without the line end after the last one.
inline QStringList ReadLines(const QString& path) {
    QStringList lines = QString::fromUtf8(ReadBytes(path)).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}
