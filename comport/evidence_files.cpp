/*
 * Gives every evidence file its common pieces: a timestamp with its UTC offset, an environment
 * switch, the per-user folder, and a file stem from the run's start time. At a run's start,
 * RemoveOldRunFiles prunes older runs. Before a file may be counted or removed, its name must
 * parse back with the same pattern RunFileStem writes and its first line must satisfy the kind's
 * isOurs test.
 */
#include "evidence_files.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
const QString kProgramFolder = QStringLiteral("turnstile-console");
const QString kStemPattern = QStringLiteral("yyyy-MM-dd_HH-mm-ss.zzz");
// More than any first line of ours; a longer one is not ours.
constexpr qint64 kLongestFirstLine = 4096;

// Empty when the file cannot be opened, or when no newline ends what was read (a line cut off at
// kLongestFirstLine, or a file with no newline at all), so isOurs sees nothing and such a file is
// left alone.
QByteArray firstLineOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray line = f.readLine(kLongestFirstLine);
    if (!line.endsWith('\n')) return {};
    line.chop(1);
    return line;
}
} // namespace

// Example: an offset of 10800 s is 180 minutes, written "+03:00"; an offset of -19800 s is 330
// minutes, written "-05:30".
QString IsoTimeWithOffset(const QDateTime& at) {
    const int offset = at.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    // The offset always as digits: "+00:00" rather than "Z", so that every
    // stamp has one shape, whatever the station's time zone.
    return at.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// An unset variable reads as empty and gives false; " YES " and "1" give true; "No" lowercases to
// "no" and gives false.
bool SwitchedOffByEnvironment(const char* variable) {
    const QByteArray value = qgetenv(variable).trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "no";
}

QString EvidenceFolder() {
#ifdef _WIN32
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(kProgramFolder);
#else
    // The XDG base directory rules: a relative XDG_STATE_HOME is ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir(state).filePath(kProgramFolder);
#endif
}

QString RunFileStem(const QDateTime& start) {
    return start.toString(kStemPattern);
}

void RemoveOldRunFiles(const QString& folder, const QString& thisRunName, const RunFileKind& kind,
                       const RunFileRotation& rotation) {
    QDir dir(folder);
    QFileInfoList files;
    qint64 bytes = 0;
    // A file is counted only if it passes three checks: it is not this run's file, its stem parses
    // as a start time, and its first line is ours.
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*") + kind.suffix},
                                                   QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name)) {
        if (info.fileName() == thisRunName) continue;
        const QString stem = info.fileName().chopped(kind.suffix.size());
        // A stem that does not parse back, such as "notes" from notes.log, marks a file that
        // RunFileStem did not name.
        if (!QDateTime::fromString(stem, kStemPattern).isValid()) continue;
        if (!kind.isOurs(firstLineOf(info.absoluteFilePath()))) continue;
        files.append(info);
        bytes += info.size();
    }
    // Names sort by start time, oldest first.
    qsizetype count = files.size();
    // The walk runs oldest first and stops as soon as both bounds hold. The + 1 stands for this
    // run's file: with keepFiles 5 and six older files, two are removed. The older files share
    // keepBytes minus roomForThisRun.
    for (const QFileInfo& info : files) {
        const bool tooMany = count + 1 > rotation.keepFiles;
        const bool tooLarge = bytes > rotation.keepBytes - rotation.roomForThisRun;
        if (!tooMany && !tooLarge) break;
        // A failed removal lowers neither count nor bytes, so the next file is tried against the
        // same excess.
        if (!QFile::remove(info.absoluteFilePath())) continue;
        --count;
        bytes -= info.size();
    }
}
