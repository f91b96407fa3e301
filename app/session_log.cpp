#include "session_log.h"

#include "console_texts.h"
#include "control_text.h"
#include "evidence_files.h"
#include "output_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kSuffix = QStringLiteral(".log");

// One record, one line: a text of several lines (a box's reason below its
// text) is joined with " | ", so that no line of the file lacks its time and
// kind.
QString stamped(SessionRecordKind kind, QString line, const QDateTime& at) {
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\n'), QStringLiteral(" | "))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    // A controller's text (its version is any bytes it sends) is kept
    // escaped: the file is read with less and cat, on a terminal.
    line = QString::fromStdString(EscapeControls(line.toStdString()));
    return IsoTimeWithOffset(at) + QLatin1Char(' ') + SessionRecordKindWord(kind) + QLatin1Char(' ') + line +
           QLatin1Char('\n');
}
} // namespace

QString SessionRecordKindWord(SessionRecordKind kind) {
    switch (kind) {
    case SessionRecordKind::Program: return QStringLiteral("program");
    case SessionRecordKind::Report: return QStringLiteral("report");
    case SessionRecordKind::Pane: return QStringLiteral("pane");
    case SessionRecordKind::Operator: return QStringLiteral("operator");
    case SessionRecordKind::Port: return QStringLiteral("port");
    case SessionRecordKind::File: return QStringLiteral("file");
    case SessionRecordKind::Box: return QStringLiteral("box");
    case SessionRecordKind::Loader: return QStringLiteral("loader");
    }
    return QStringLiteral("program");
}

bool SessionLogSwitchedOffByEnvironment() {
    return SwitchedOffByEnvironment(kNoSessionLogVariable);
}

QString SessionLog::DefaultFolder() {
    return EvidenceFolder();
}

QString SessionLog::FileNameFor(const QDateTime& start) {
    return RunFileStem(start) + kSuffix;
}

bool SessionLog::Start(const QString& folder, const QDateTime& start, QString* reason,
                       SessionLogLimits limits) {
    Stop();
    if (!QDir().mkpath(folder)) {
        if (reason) *reason = SessionFolderNotMadeText(folder);
        return false;
    }
    const QString name = FileNameFor(start);
    // Only files that this program wrote are touched: named as it names
    // them, regular (not a link) and beginning with its marker line.
    RemoveOldRunFiles(folder, name,
                      {kSuffix, [](const QByteArray& first) { return first == kSessionFileMarker.toUtf8(); }},
                      {.keepFiles = limits.keepFiles});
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
    reachedBound_ = false;
    file_ = std::move(file);
    path_ = file_ ? file_->fileName() : QString();
    limits_ = limits;
    size_ = file_ && !file_->isSequential() ? file_->size() : 0;
}

std::optional<QString> SessionLog::Write(SessionRecordKind kind, const QString& line, const QDateTime& at) {
    if (!IsOn()) return std::nullopt;
    const QByteArray record = stamped(kind, line, at).toUtf8();
    if (size_ + record.size() > limits_.runBytes) {
        const QString bound = QString::number(limits_.runBytes);
        writeWhole(stamped(SessionRecordKind::Program, kSessionFileFullNote.arg(bound), at).toUtf8());
        reachedBound_ = true;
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
