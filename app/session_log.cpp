#include "session_log.h"

#include "console_texts.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kProgramFolder = QStringLiteral("turnstile-console");
const QString kNamePattern = QStringLiteral("yyyy-MM-dd_HH-mm-ss.zzz");
const QString kSuffix = QStringLiteral(".log");
} // namespace

QString SessionLog::DefaultFolder() {
    // The XDG base directory rules: a relative XDG_STATE_HOME is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(kProgramFolder);
}

QString SessionLog::FileNameFor(const QDateTime& start) {
    return start.toString(kNamePattern) + kSuffix;
}

bool SessionLog::Start(const QString& folder, const QDateTime& start, QString* reason,
                       SessionLogLimits limits) {
    file_.close();
    if (!QDir().mkpath(folder)) {
        if (reason) *reason = SessionFolderNotMadeText(folder);
        return false;
    }
    const QString name = FileNameFor(start);
    RemoveOldFiles(folder, name, limits);
    file_.setFileName(QDir(folder).filePath(name));
    // Unbuffered: each line reaches the system in one write and survives a
    // crash of the program.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered)) {
        if (reason) *reason = QDir::toNativeSeparators(file_.fileName()) + QStringLiteral(": ") + file_.errorString();
        return false;
    }
    return true;
}

std::optional<QString> SessionLog::Write(const QString& line, const QDateTime& at) {
    if (!file_.isOpen()) return std::nullopt;
    const QByteArray record =
        (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + line + QLatin1Char('\n')).toUtf8();
    if (file_.write(record) == record.size()) return std::nullopt;
    const QString reason = file_.errorString();
    file_.close();
    return reason;
}

// Old files go oldest first until this run's file and the rest are within
// the count, and the rest within the size. Only files named as this log
// names them are touched.
void SessionLog::RemoveOldFiles(const QString& folder, const QString& keepName,
                                const SessionLogLimits& limits) {
    QDir dir(folder);
    QFileInfoList files;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files, QDir::Name)) {
        if (info.fileName() == keepName) continue;
        const QString stamp = info.fileName().chopped(kSuffix.size());
        if (!QDateTime::fromString(stamp, kNamePattern).isValid()) continue;
        files.append(info);
    }
    // Names sort by start time, oldest first.
    qint64 total = 0;
    for (const QFileInfo& info : files) total += info.size();
    qsizetype count = files.size();
    for (const QFileInfo& info : files) {
        if (count + 1 <= limits.keepFiles && total <= limits.keepBytes) break;
        // One we may not remove stays; the next ones are tried.
        if (!QFile::remove(info.absoluteFilePath())) continue;
        --count;
        total -= info.size();
    }
}
