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

struct SessionLogLimits {
    int keepFiles = 30;                    // the newest runs kept, this run's included, whatever their size
    qint64 runBytes = 8LL * 1024 * 1024;   // one run's file; past it the file says so and stops
};

// The first line of every session file: how rotation knows the files it may
// remove from those that only look like ours.
inline const QString kSessionFileMarker = QStringLiteral("-- журнал сеанса turnstile-console");
// The file's last line when the run's bound is reached, and the reason the
// pane is given then.
inline const QString kSessionFileFullNote =
    QStringLiteral("-- файл журнала сеанса достиг предела %1 байт; дальше строки только в окне");
inline const QString kSessionFileFullReason = QStringLiteral("файл достиг предела %1 байт");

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

class SessionLog {
public:
    // $XDG_STATE_HOME/turnstile-console, by default ~/.local/state/turnstile-console
    // (EvidenceFolder).
    static QString DefaultFolder();
    // The file name of a run started at `start` (local time): 2026-12-17_06-53-11.123.log
    static QString FileNameFor(const QDateTime& start);

    // Creates the folder if need be, removes the oldest session files beyond
    // the count and opens this run's file: only a regular file of this user
    // (a FIFO, a device, a folder or a symbolic link at the file's path is
    // refused at once). False, with the reason, when it cannot be opened; the
    // log then stays off.
    bool Start(const QString& folder, const QDateTime& start, QString* reason,
               SessionLogLimits limits = {});
    // Writes into a device already open for writing (tests: a full disk).
    void StartOn(std::unique_ptr<QFileDevice> file, SessionLogLimits limits = {});

    bool IsOn() const { return file_ && file_->isOpen(); }
    // The log turned off because the run's file reached its bound (not
    // because it failed).
    bool ReachedBound() const { return reachedBound_; }
    // This run's file, also after the log turned off.
    QString FilePath() const { return path_; }

    // Writes "2026-12-17T06:53:11.123+03:00 kind line", whole or not at all. When the
    // write fails (the system's reason: no space left, ...) or the run's bound
    // is reached, the log turns off and the reason is returned, this once;
    // nullopt otherwise.
    std::optional<QString> Write(SessionRecordKind kind, const QString& line,
                                 const QDateTime& at = QDateTime::currentDateTime());

    void Stop() { file_.reset(); }

private:
    // Appends whole lines; false (the file cut back to where it was) when
    // the system took only part of them.
    bool writeWhole(const QByteArray& bytes);
    std::optional<QString> turnOff(const QString& reason);

    std::unique_ptr<QFileDevice> file_;
    QString path_;
    QString failure_; // the system's reason for the last write that failed
    SessionLogLimits limits_;
    qint64 size_ = 0; // the file's size, as far as it is ours
    bool reachedBound_ = false;
};
