#include "session_log.h"

#include "control_text.h"
#include "evidence_files.h"
#include "evidence_texts.h"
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

namespace {
// The session file kind: only files this program wrote are touched, named as
// it names them, regular (not a link) and beginning with its marker line.
RunFileKind sessionFiles() {
    return {kSuffix, [](const QByteArray& first) { return first == kSessionFileMarker.toUtf8(); }};
}
} // namespace

bool SessionLog::Start(const QString& folder, const QDateTime& start, QString* reason,
                       SessionLogLimits limits) {
    Stop();
    if (!PrepareEvidenceFolder(folder, {kSuffix, QStringLiteral(".trace")})) {
        if (reason) *reason = SessionFolderNotMadeText(folder);
        return false;
    }
    auto file = std::make_unique<QFile>();
    QString run;
    // Unbuffered: each line reaches the system in one write and survives a
    // crash of the program. New: never another window's file.
    if (const OutputFileOpening opening = CreateRunFile(*file, folder, RunFileStem(start), kSuffix, &run);
        !opening.Ok()) {
        if (reason)
            *reason = QDir::toNativeSeparators(QDir(folder).filePath(FileNameFor(start))) + QStringLiteral(": ") +
                      OutputFileRefusalWords(opening);
        return false;
    }
    const QString path = QDir(folder).filePath(run + kSuffix);
    RemoveOldRunFiles(folder, run, sessionFiles(),
                      {.keepRuns = limits.keepRuns, .keepBytes = limits.allBytes, .roomForThisRun = limits.partBytes});
    StartOn(std::move(file));
    folder_ = folder;
    run_ = run;
    path_ = partPath_ = path;
    limits_ = limits;
    if (!writeWhole(kSessionFileMarker.toUtf8() + '\n')) {
        if (reason) *reason = QDir::toNativeSeparators(path) + QStringLiteral(": ") + failure_;
        // A start that could write nothing leaves no empty file.
        Stop();
        RemoveUnlessHeld(path);
        return false;
    }
    return true;
}

void SessionLog::StartOn(std::unique_ptr<QFileDevice> file) {
    file_ = std::move(file);
    folder_.clear();
    run_.clear();
    path_ = partPath_ = file_ ? file_->fileName() : QString();
    limits_ = {};
    size_ = file_ && !file_->isSequential() ? file_->size() : 0;
    lines_ = 0;
    part_ = 1;
    firstBytes_ = 0;
    parts_.clear();
    linesRemoved_ = 0;
}

std::optional<QString> SessionLog::Write(SessionRecordKind kind, const QString& line, const QDateTime& at) {
    if (!IsOn()) return std::nullopt;
    const QByteArray record = stamped(kind, line, at).toUtf8();
    // A record larger than a whole part goes into a fresh part all the same.
    if (!folder_.isEmpty() && size_ > kSessionFileMarker.toUtf8().size() + 1 && size_ + record.size() > limits_.partBytes)
        if (const auto failure = nextPart(at)) return turnOff(*failure);
    if (!writeWhole(record)) return turnOff(failure_);
    // The program's own notes (a part's head, the pane's drops) are not
    // counted as the run's lines.
    if (kind != SessionRecordKind::Program) ++lines_;
    return std::nullopt;
}

std::optional<QString> SessionLog::nextPart(const QDateTime& at) {
    const QString next = RunFilePartName(run_, part_ + 1, kSuffix);
    // The part's last line names the next; it may go past the part's bound.
    if (!writeWhole(stamped(SessionRecordKind::Program, SessionFileContinuedText(limits_.partBytes, next), at).toUtf8()))
        return failure_;
    if (part_ == 1)
        firstBytes_ = size_;
    else
        parts_.push_back({part_, size_, lines_});
    file_.reset();

    // Room for the next part: the oldest other runs go first, then this
    // run's oldest parts after the first.
    qint64 ours = firstBytes_;
    for (const Part& p : parts_) ours += p.bytes;
    const qint64 others = RemoveOldRunFiles(
        folder_, run_, sessionFiles(),
        {.keepRuns = limits_.keepRuns, .keepBytes = limits_.allBytes, .roomForThisRun = ours + limits_.partBytes});
    QList<int> removed;
    qint64 linesGone = 0;
    while (!parts_.empty() && others + ours + limits_.partBytes > limits_.allBytes) {
        const Part oldest = parts_.front();
        parts_.erase(parts_.begin());
        if (!RemoveUnlessHeld(QDir(folder_).filePath(RunFilePartName(run_, oldest.number, kSuffix)))) continue;
        ours -= oldest.bytes;
        // The part's own marker and notes are no lines of the run.
        linesGone += oldest.lines;
        removed << oldest.number;
    }
    linesRemoved_ += linesGone;

    auto file = std::make_unique<QFile>();
    const QString path = QDir(folder_).filePath(next);
    if (const OutputFileOpening opening = OpenOutputFile(*file, path, OutputFileCreation::CreateNew); !opening.Ok())
        return QDir::toNativeSeparators(path) + QStringLiteral(": ") + OutputFileRefusalWords(opening);
    file_ = std::move(file);
    partPath_ = path;
    ++part_;
    size_ = 0;
    lines_ = 0;
    QByteArray head = kSessionFileMarker.toUtf8() + '\n';
    head += stamped(SessionRecordKind::Program, SessionFilePartText(part_, run_ + kSuffix), at).toUtf8();
    if (!removed.isEmpty())
        head += stamped(SessionRecordKind::Program, SessionPartsRemovedText(removed, linesGone, linesRemoved_), at)
                    .toUtf8();
    if (!writeWhole(head)) return failure_;
    return std::nullopt;
}

bool SessionLog::writeWhole(const QByteArray& bytes) {
    if (!AppendWhole(*file_, bytes, size_, &failure_)) return false;
    size_ += bytes.size();
    return true;
}

std::optional<QString> SessionLog::turnOff(const QString& reason) {
    Stop();
    return reason;
}
