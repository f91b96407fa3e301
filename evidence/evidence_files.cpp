#include "evidence_files.h"

#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {
const QString kStemPattern = QStringLiteral("yyyy-MM-dd_HH-mm-ss.zzz");
// More than any first line of ours; a longer one is not ours.
constexpr qint64 kLongestFirstLine = 4096;
// Windows started in one millisecond: more than that many is not a clash.
constexpr int kMostClashes = 100;

QByteArray firstLineOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray line = f.readLine(kLongestFirstLine);
    if (!line.endsWith('\n')) return {};
    line.chop(1);
    return line;
}

// One run's files in the folder.
struct RunFiles {
    QString run;
    QFileInfoList parts;
    qint64 bytes = 0;
    QDateTime lastWritten;
};
} // namespace

QString IsoTimeWithOffset(const QDateTime& at) {
    const int offset = at.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    // The offset always as digits: "+00:00" rather than "Z", so that every
    // stamp has one shape, whatever the station's time zone.
    return at.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
           (offset < 0 ? QLatin1Char('-') : QLatin1Char('+')) +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool SwitchedOffByEnvironment(const char* variable) {
    const QByteArray value = qgetenv(variable).trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "no";
}

QString RunFileStem(const QDateTime& start) {
    return start.toString(kStemPattern);
}

std::optional<RunFileName> ParseRunFileName(const QString& fileName, const QString& suffix) {
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.\\d{3})(-[1-9]\\d{0,3})?(?:\\.([1-9]\\d{0,5}))?$"));
    if (!fileName.endsWith(suffix)) return std::nullopt;
    const auto m = shape.match(fileName.chopped(suffix.size()));
    if (!m.hasMatch() || !QDateTime::fromString(m.captured(1), kStemPattern).isValid()) return std::nullopt;
    RunFileName name{m.captured(1) + m.captured(2), 1};
    if (m.hasCaptured(3)) {
        name.part = m.captured(3).toInt();
        if (name.part < 2) return std::nullopt;
    }
    return name;
}

QString RunFilePartName(const QString& run, int part, const QString& suffix) {
    return part <= 1 ? run + suffix : run + QLatin1Char('.') + QString::number(part) + suffix;
}

bool PrepareEvidenceFolder(const QString& folder, const QStringList& suffixes) {
    if (folder.isEmpty() || !QDir().mkpath(folder)) return false;
    QStringList files;
    QDir dir(folder);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
        for (const QString& suffix : suffixes)
            if (ParseRunFileName(info.fileName(), suffix)) files << info.absoluteFilePath();
    KeepPrivate(folder, files);
    return true;
}

OutputFileOpening CreateRunFile(QFile& file, const QString& folder, const QString& stem, const QString& suffix,
                                QString* run) {
    OutputFileOpening opening;
    for (int clash = 1; clash <= kMostClashes; ++clash) {
        const QString name = clash == 1 ? stem : stem + QStringLiteral("-%1").arg(clash);
        opening = OpenOutputFile(file, QDir(folder).filePath(name + suffix), OutputFileCreation::CreateNew);
        if (opening.refusal == OutputFileRefusal::Exists) continue;
        if (opening.Ok() && run) *run = name;
        return opening;
    }
    return opening;
}

qint64 RemoveOldRunFiles(const QString& folder, const QString& thisRun, const RunFileKind& kind,
                         const RunFileRotation& rotation) {
    QDir dir(folder);
    QHash<QString, RunFiles> runs;
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("*") + kind.suffix},
                                                   QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        const auto name = ParseRunFileName(info.fileName(), kind.suffix);
        if (!name || name->run == thisRun) continue;
        if (info.size() == 0) {
            // Nothing in it: a start that could write nothing (a full disk),
            // or a run that has only begun, which holds it.
            RemoveUnlessHeld(info.absoluteFilePath());
            continue;
        }
        // The first part carries the marker; a later part is judged by it too.
        if (!kind.isOurs(firstLineOf(info.absoluteFilePath()))) continue;
        RunFiles& run = runs[name->run];
        run.run = name->run;
        run.parts.append(info);
        run.bytes += info.size();
        run.lastWritten = std::max(run.lastWritten, info.lastModified());
    }
    QList<RunFiles> ordered = runs.values();
    std::sort(ordered.begin(), ordered.end(), [](const RunFiles& a, const RunFiles& b) {
        return a.lastWritten != b.lastWritten ? a.lastWritten < b.lastWritten : a.run < b.run;
    });
    qint64 bytes = 0;
    for (const RunFiles& run : ordered) bytes += run.bytes;
    qsizetype count = ordered.size();
    for (RunFiles& run : ordered) {
        const bool tooMany = count + 1 > rotation.keepRuns;
        const bool tooLarge = bytes > rotation.keepBytes - rotation.roomForThisRun;
        if (!tooMany && !tooLarge) break;
        // The last part first: while a program writes it, the run is live
        // and none of its files go.
        std::sort(run.parts.begin(), run.parts.end(), [&](const QFileInfo& a, const QFileInfo& b) {
            return ParseRunFileName(a.fileName(), kind.suffix)->part > ParseRunFileName(b.fileName(), kind.suffix)->part;
        });
        bool whole = true;
        for (const QFileInfo& part : run.parts) {
            if (!RemoveUnlessHeld(part.absoluteFilePath())) {
                whole = false;
                break;
            }
            bytes -= part.size();
        }
        if (whole) --count;
    }
    return bytes;
}
