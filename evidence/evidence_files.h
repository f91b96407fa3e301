// What the files of field evidence (the session file, the byte trace) share:
// files per run in the user's state folder, named by the run's start time,
// created new (never another run's), held while written, the oldest runs
// removed when the folder's bounds ask for it, and times a reader in another
// time zone can place.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QFileInfoList>
#include <QString>

#include <functional>
#include <limits>
#include <optional>

struct OutputFileOpening;

// 2026-12-17T06:53:11.123+03:00: local time with its offset from UTC, so a
// file read elsewhere (or across a change to summer time) still says when.
QString IsoTimeWithOffset(const QDateTime& at);

// A switch in the environment (TURNSTILE_NO_TRACE=1): set to anything but
// empty, "0" or "no".
bool SwitchedOffByEnvironment(const char* variable);

// $XDG_STATE_HOME/turnstile-console, by default ~/.local/state/turnstile-console
// (on Windows, the user's local application data folder). Empty when the
// user has no home (HOME unset or not absolute, and no XDG_STATE_HOME): no
// state folder is kept then, rather than one under "/".
QString EvidenceFolder();
// The folder's own name under the state folder.
inline constexpr char kEvidenceProgramFolder[] = "turnstile-console";

// The stem of a run's file names: 2026-12-17_06-53-11.123 (local start time).
QString RunFileStem(const QDateTime& start);

// A run's file name split: the run ("2026-12-17_06-53-11.123", or with the
// suffix a clash gave it, "2026-12-17_06-53-11.123-2") and the part (1 for
// RUN.log, 2 for RUN.2.log ...). nullopt: not a name this program gives.
struct RunFileName {
    QString run;
    int part = 1;
};
std::optional<RunFileName> ParseRunFileName(const QString& fileName, const QString& suffix);
QString RunFilePartName(const QString& run, int part, const QString& suffix);

// Makes folder (and its parents) if need be, and keeps it and the program's
// files in it (those with one of suffixes) to their user. False when the
// folder cannot be made.
bool PrepareEvidenceFolder(const QString& folder, const QStringList& suffixes);

// Creates a run's first file, new: STEM<suffix>, or on a clash (another
// window started in the same millisecond) STEM-2<suffix>, STEM-3 ... *run is
// the run's name then. On a refusal other than a clash, file stays closed.
OutputFileOpening CreateRunFile(QFile& file, const QString& folder, const QString& stem, const QString& suffix,
                                QString* run);

// Which files of a folder this program wrote: named as a run's file with
// suffix, and either empty (a run that could write nothing) or beginning
// with a first line that isOurs accepts.
struct RunFileKind {
    QString suffix; // ".log", ".trace"
    std::function<bool(const QByteArray& firstLine)> isOurs;
};

// How many of the other runs may stay.
struct RunFileRotation {
    int keepRuns = std::numeric_limits<int>::max(); // this run included
    // The other runs' files plus roomForThisRun stay within this.
    qint64 keepBytes = std::numeric_limits<qint64>::max();
    qint64 roomForThisRun = 0;
};

// Removes the files of kind of other runs than thisRun, the oldest runs
// first (by the time their files were last written, not by the time in
// their names: another window's clock or time zone may differ), until the
// rotation's bounds hold. Empty files of ours go whatever the bounds. A run
// that a running program still writes is never touched, nor any file that
// is not a regular file of ours (a symbolic link, another program's file
// that only looks like ours). Returns the bytes of the other runs' files
// left.
qint64 RemoveOldRunFiles(const QString& folder, const QString& thisRun, const RunFileKind& kind,
                         const RunFileRotation& rotation);
