// What the files of field evidence (the session file, the byte trace) share:
// one file per run in the user's state folder, named by the run's start time,
// the oldest runs removed at start, and times a reader in another time zone
// can place.
#pragma once

#include <QDateTime>
#include <QFileInfoList>
#include <QString>

#include <functional>
#include <limits>

// 2026-12-17T06:53:11.123+03:00: local time with its offset from UTC, so a
// file read elsewhere (or across a change to summer time) still says when.
QString IsoTimeWithOffset(const QDateTime& at);

// A switch in the environment (TURNSTILE_NO_TRACE=1): set to anything but
// empty, "0" or "no".
bool SwitchedOffByEnvironment(const char* variable);

// $XDG_STATE_HOME/turnstile-console, by default ~/.local/state/turnstile-console
// (on Windows, the user's local application data folder).
QString EvidenceFolder();

// The stem of a run's file names: 2026-12-17_06-53-11.123 (local start time).
QString RunFileStem(const QDateTime& start);

// Which files of a folder this program wrote: named <stem><suffix> and
// beginning with a first line that isOurs accepts.
struct RunFileKind {
    QString suffix; // ".log", ".trace"
    std::function<bool(const QByteArray& firstLine)> isOurs;
};

// How many of the older runs may stay when a new run starts.
struct RunFileRotation {
    int keepFiles = std::numeric_limits<int>::max(); // this run's file included
    // The older files' sizes plus roomForThisRun stay within this.
    qint64 keepBytes = std::numeric_limits<qint64>::max();
    qint64 roomForThisRun = 0;
};

// Removes this program's files of kind in folder, oldest first, until the
// rotation's bounds hold; thisRunName is never touched, nor any file that is
// not a regular file of ours (a symbolic link, another program's file that
// only looks like ours). A file that cannot be removed stays; the next one is
// tried.
void RemoveOldRunFiles(const QString& folder, const QString& thisRunName, const RunFileKind& kind,
                       const RunFileRotation& rotation);
