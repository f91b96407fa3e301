// The byte trace: every chunk a port reads or writes, and what happens to the
// line, as one record a line in a file (format in trace_record.h). The serial
// layer feeds it, so every program built on that layer is traced the same way.
// It is off until the program's main starts it; off, each hook costs one check.
#pragma once

#include "trace_events.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The variable that names a trace file when the command line names none.
inline constexpr char kTraceEnvironmentVariable[] = "TURNSTILE_TRACE";
// Switches the window's own trace off (as --no-trace does) when set to
// anything but "", "0" or "no"; a trace named by --trace or TURNSTILE_TRACE
// is still written.
inline constexpr char kNoTraceVariable[] = "TURNSTILE_NO_TRACE";
bool TraceSwitchedOffByEnvironment();

// Starts tracing into file, appended to, so that the trace of a run that
// ended badly survives the next start. An empty file means the one named by
// TURNSTILE_TRACE; when that is unset too, nothing is traced and the result is
// true. False, with the path and the reason in *error, when the file cannot
// be opened or is not a regular file of this user (a FIFO, a device, a
// folder, a symbolic link: see output_file.h); the refusal comes at once.
bool StartByteTrace(const QString& fileOrEmptyForEnv, QString* error);
// The window's own trace, on unless switched off: a file per run in folder
// (the session file's), named by the run's start time like the session file
// (2026-12-17_06-53-11.123.trace). A run's file stops at runBytes with a last
// record that says so; at start the oldest of this program's trace files in
// the folder (named so, regular, beginning with a "trace started" record) are
// removed until they and this run's bound fit in allBytes.
struct RunTraceLimits {
    qint64 runBytes = 20LL * 1024 * 1024;
    qint64 allBytes = 100LL * 1024 * 1024;
};
// The name a run started at start asks for; another run of the same
// millisecond makes it take a suffix (2026-12-17_06-53-11.123-2.trace): the
// run's file is always new, and always its own.
QString RunTraceFileName(const QDateTime& start);
bool StartRunTrace(const QString& folder, const QDateTime& start, QString* error, RunTraceLimits limits = {});

// Received bytes that arrive within this many milliseconds of each other are
// joined into one record (at 9600 baud a read often finds a single byte). A
// joined record spans at most 250 ms and 4096 bytes.
inline constexpr int kTraceJoinQuietMs = 5;
// Sets that window for the trace now running (0: each turn of the event loop
// ends a record).
void SetByteTraceJoinQuietMs(int ms);

// A record that names the session file of this run, so that either file
// leads to the other.
void TraceNameSessionFile(const QString& path);

// Called from the event loop once when the trace stops early: its bound
// reached, or the file could not take a record (the system's reason: no
// space left ...). Records are written whole: the file then ends with the
// last whole record.
void SetByteTraceStopHandler(std::function<void(const QString& reason)> handler);

// Writes what is held back and closes the file.
void StopByteTrace();
bool ByteTraceOn();
// The file being written; empty when off.
QString ByteTraceFile();

// An event in words ("image demo.hex, 40 blocks, ...").
void TraceEvent(const QString& port, const QString& text);
// An event of a kind the trace's readers tell apart ("line handed to the
// loader"), its detail behind the kind's words.
void TraceEvent(const QString& port, TraceEventKind kind, const QString& detail = {});

// The serial layer's hooks. Received chunks read one after another from the
// same port are joined into one record, written once the line has been quiet
// for the join window (see kTraceJoinQuietMs) or before any other record.
//
// A secret write (the key) is masked whole: its bytes never reach the file.
// In the received bytes of the same port within a window after it (a line
// that echoes, intact or not), a byte of the secret's values is masked when
// it stands next to another such byte, so no two of the secret's bytes are
// ever readable side by side; an answer text among them stays readable.
//
// A write's record is taken at once (its time, its bytes, masked when secret)
// and written by TraceWritten once the bytes are on the line, so that a
// card's grant never waits for the file; any other record, and the trace's
// end, write it first, so the file's order stays that of the line.
void TraceSent(const QString& port, const void* data, int count, bool secret = false);
void TraceWritten();
void TraceReceived(const QString& port, const void* data, int count);
// The peer's answer texts ("OKOK1OKOK2", the reports): where one stands whole
// among the bytes watched after a secret write, it is written readable.
void TraceKeepReadable(std::vector<std::string> texts);
// A new line on the port, with its settings, and its end: a secret written
// before is no longer watched for.
void TraceLineOpened(const QString& port, const QString& settings);
void TraceLineClosed(const QString& port);
// For tests: runs with each record's line just before it goes to the file,
// on the thread that writes it, under the trace's lock (it must not trace).
void SetByteTraceWriteHook(std::function<void(std::string_view record)> hook);
