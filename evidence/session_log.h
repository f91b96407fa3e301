// The session file: the record of a visit, in a file of its own for each run
// under the user's state folder, so that what a controller and its operator
// did on site can be read afterwards. Each line is the time (ISO 8601 with the
// UTC offset), the record's kind and its text: every line of the log pane,
// and beside them the program, the ports, the operator's commands, the files,
// the message boxes and the loadings. No widget code here: the window hands
// it each record.
//
// Writing must never stop or slow the console: a file that cannot be opened
// or written turns the session file off, and the reason is given once.
#pragma once

#include <QDateTime>
#include <QFileDevice>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct SessionLogLimits {
    int keepRuns = 30;                      // the newest runs kept, this run's included
    qint64 partBytes = 8LL * 1024 * 1024;   // one file of a run; past it the run goes on in its next part
    qint64 allBytes = 100LL * 1024 * 1024;  // the folder's session files, all runs' parts together
};

// The first line of every session file (each part's too): how rotation
// knows the files it may remove from those that only look like ours.
inline const QString kSessionFileMarker = QStringLiteral("-- журнал сеанса turnstile-console");

// What a record is, its second field, so that a reader (or grep) tells the
// controller's reports from the operator's actions.
enum class SessionRecordKind {
    Program,  // the program's version, settings, trace; notes about the file itself
    Report,   // a pane line made from the controller's report
    Pane,     // any other pane line
    Operator, // a button pressed, and what it sent
    Port,     // a port opened, closed, lost, or not opened
    File,     // an image or key file read, with its SHA-256
    Box,      // the text of a message box shown
    Loader,   // a loading's start and its outcome
};
// "program", "report", ...: one word, the same in every file.
QString SessionRecordKindWord(SessionRecordKind kind);

// Switches the session file off for a run: the option and the variable that
// a site's policy may set.
inline constexpr char kNoSessionLogOption[] = "no-session-log";
inline constexpr char kNoSessionLogVariable[] = "TURNSTILE_NO_SESSION_LOG";
// True when the variable is set to anything but "", "0" or "no".
bool SessionLogSwitchedOffByEnvironment();

// The run's lines go into RUN.log and, past a part's bound, into RUN.2.log,
// RUN.3.log ...; each part ends with a line that names the next. The
// folder's session files stay within a bound: at start and at each new part
// the oldest other runs' files go first (never those of a running program);
// when this run alone outgrows it, its oldest parts after the first go, and
// the next part says how many lines went with them.
class SessionLog {
public:
    // $XDG_STATE_HOME/turnstile-console, by default ~/.local/state/turnstile-console
    // (EvidenceFolder); empty when the user has no home.
    static QString DefaultFolder();
    // The file name a run started at `start` (local time) asks for:
    // 2026-12-17_06-53-11.123.log; another run of the same millisecond makes
    // it take a suffix (2026-12-17_06-53-11.123-2.log).
    static QString FileNameFor(const QDateTime& start);

    // Creates the folder if need be, removes the oldest runs' session files
    // beyond the bounds and creates this run's first file, new: only a
    // regular file of this user. False, with the reason, when it cannot be
    // opened; the log then stays off.
    bool Start(const QString& folder, const QDateTime& start, QString* reason,
               SessionLogLimits limits = {});
    // Writes into a device already open for writing, without parts or bounds
    // (tests: a full disk).
    void StartOn(std::unique_ptr<QFileDevice> file);

    bool IsOn() const { return file_ && file_->isOpen(); }
    // This run's first file, also after the log turned off.
    QString FilePath() const { return path_; }
    // The file now written (the first, or a later part).
    QString PartPath() const { return partPath_; }
    // Lines of this run that went with its removed parts.
    qint64 LinesRemoved() const { return linesRemoved_; }

    // Writes "2026-12-17T06:53:11.123+03:00 kind line", whole or not at all. When the
    // write fails (the system's reason: no space left, ...), the log turns
    // off and the reason is returned, this once; nullopt otherwise.
    std::optional<QString> Write(SessionRecordKind kind, const QString& line,
                                 const QDateTime& at = QDateTime::currentDateTime());

    void Stop() { file_.reset(); }

private:
    struct Part {
        int number = 0;
        qint64 bytes = 0;
        qint64 lines = 0;
    };
    // Appends whole lines; false (the file cut back to where it was) when
    // the system took only part of them.
    bool writeWhole(const QByteArray& bytes);
    // Closes the part now written and opens the next one, within the
    // folder's bound; the reason when it cannot.
    std::optional<QString> nextPart(const QDateTime& at);
    std::optional<QString> turnOff(const QString& reason);

    std::unique_ptr<QFileDevice> file_;
    QString folder_; // empty: a device of the caller's, no parts
    QString run_;
    QString path_;
    QString partPath_;
    QString failure_; // the system's reason for the last write that failed
    SessionLogLimits limits_;
    qint64 size_ = 0;  // the part's size, as far as it is ours
    qint64 lines_ = 0; // the part's lines
    int part_ = 1;
    qint64 firstBytes_ = 0;   // the first part's size, once closed
    std::vector<Part> parts_; // this run's closed parts after the first still there, oldest first
    qint64 linesRemoved_ = 0;
};
