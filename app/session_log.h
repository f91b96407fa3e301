// The session file: every line of the log pane, with the local time in front,
// in a file of its own for each run under the user's state folder, so that
// what a controller did on site can be read afterwards. No widget code here:
// the window hands it each line.
//
// Writing must never stop or slow the console: a file that cannot be opened
// or written turns the session file off, and the reason is given once.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

#include <optional>

struct SessionLogLimits {
    int keepFiles = 30;                      // the newest files kept, this run's included
    qint64 keepBytes = 50LL * 1024 * 1024;   // the kept files together, at start
};

class SessionLog {
public:
    // $XDG_STATE_HOME/turnstile-console, by default ~/.local/state/turnstile-console.
    static QString DefaultFolder();
    // The file name of a run started at `start` (local time): 2026-12-17_06-53-11.123.log
    static QString FileNameFor(const QDateTime& start);

    // Creates the folder if need be, removes the oldest session files beyond
    // the limits and opens this run's file. False, with the reason, when the
    // file cannot be opened; the log then stays off.
    bool Start(const QString& folder, const QDateTime& start, QString* reason,
               SessionLogLimits limits = {});

    bool IsOn() const { return file_.isOpen(); }
    QString FilePath() const { return file_.fileName(); }

    // Writes "YYYY-MM-DD HH:MM:SS.mmm line". When the write fails the log
    // turns off and the reason is returned, this once; nullopt otherwise.
    std::optional<QString> Write(const QString& line, const QDateTime& at = QDateTime::currentDateTime());

    void Stop() { file_.close(); }

private:
    static void RemoveOldFiles(const QString& folder, const QString& keepName,
                               const SessionLogLimits& limits);

    QFile file_;
};
