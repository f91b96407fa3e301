#include "session_log.h"

#include "console_texts.h"
#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kProgramFolder = QStringLiteral("turnstile-console");
const QString kNamePattern = QStringLiteral("yyyy-MM-dd_HH-mm-ss.zzz");
const QString kSuffix = QStringLiteral(".log");

// A file of this program: it begins with the marker line. Only the first
// line is read.
bool beginsWithMarker(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray marker = kSessionFileMarker.toUtf8() + '\n';
    return f.read(marker.size()) == marker;
}
} // namespace

bool SessionLogSwitchedOffByEnvironment() {
    const QByteArray value = qgetenv(kNoSessionLogVariable).trimmed().toLower();
    return !value.isEmpty() && value != "0" && value != "no";
}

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
    Stop();
    if (!QDir().mkpath(folder)) {
        if (reason) *reason = SessionFolderNotMadeText(folder);
        return false;
    }
    const QString name = FileNameFor(start);
    RemoveOldFiles(folder, name, limits);
    auto file = std::make_unique<QFile>();
    const QString path = QDir(folder).filePath(name);
    // Unbuffered: each line reaches the system in one write and survives a
    // crash of the program.
    if (const OutputFileOpening opening = OpenOutputFile(*file, path); !opening.Ok()) {
        if (reason) *reason = QDir::toNativeSeparators(path) + QStringLiteral(": ") + OutputFileRefusalWords(opening);
        return false;
    }
    StartOn(std::move(file), limits);
    path_ = path;
    if (size_ == 0 && !writeWhole(kSessionFileMarker.toUtf8() + '\n')) {
        if (reason) *reason = QDir::toNativeSeparators(path) + QStringLiteral(": ") + failure_;
        Stop();
        return false;
    }
    return true;
}

void SessionLog::StartOn(std::unique_ptr<QFileDevice> file, SessionLogLimits limits) {
    file_ = std::move(file);
    path_ = file_ ? file_->fileName() : QString();
    limits_ = limits;
    size_ = file_ && !file_->isSequential() ? file_->size() : 0;
}

std::optional<QString> SessionLog::Write(const QString& line, const QDateTime& at) {
    if (!IsOn()) return std::nullopt;
    const QByteArray record =
        (at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + line + QLatin1Char('\n')).toUtf8();
    if (size_ + record.size() > limits_.runBytes) {
        const QString bound = QString::number(limits_.runBytes);
        writeWhole((at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")) + kSessionFileFullNote.arg(bound) +
                    QLatin1Char('\n')).toUtf8());
        return turnOff(kSessionFileFullReason.arg(bound));
    }
    if (writeWhole(record)) return std::nullopt;
    return turnOff(failure_);
}

bool SessionLog::writeWhole(const QByteArray& bytes) {
    qint64 done = file_->write(bytes);
    // The system may take part of a line and refuse the rest (a disk that
    // fills up): ask again for the rest, which gives the system's reason.
    while (done >= 0 && done < bytes.size()) {
        const qint64 more = file_->write(bytes.constData() + done, bytes.size() - done);
        if (more <= 0) break;
        done += more;
    }
    if (done == bytes.size()) {
        size_ += done;
        return true;
    }
    failure_ = file_->error() != QFileDevice::NoError ? file_->errorString()
                                                      : QStringLiteral("the system took part of a line");
    // No line cut in the middle, nor a character: the part goes again.
    if (done > 0 && !file_->isSequential()) file_->resize(size_);
    return false;
}

std::optional<QString> SessionLog::turnOff(const QString& reason) {
    Stop();
    return reason;
}

// Old files go oldest first until this run's file and the rest make the
// count, whatever their size. Only files that this program wrote are
// touched: named as it names them, regular (not a link) and beginning with
// its marker line.
void SessionLog::RemoveOldFiles(const QString& folder, const QString& keepName,
                                const SessionLogLimits& limits) {
    QDir dir(folder);
    QFileInfoList files;
    for (const QFileInfo& info :
         dir.entryInfoList({QStringLiteral("*") + kSuffix}, QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name)) {
        if (info.fileName() == keepName) continue;
        const QString stamp = info.fileName().chopped(kSuffix.size());
        if (!QDateTime::fromString(stamp, kNamePattern).isValid()) continue;
        if (!beginsWithMarker(info.absoluteFilePath())) continue;
        files.append(info);
    }
    // Names sort by start time, oldest first.
    qsizetype count = files.size();
    for (const QFileInfo& info : files) {
        if (count + 1 <= limits.keepFiles) break;
        // One we may not remove stays; the next ones are tried.
        if (!QFile::remove(info.absoluteFilePath())) continue;
        --count;
    }
}
