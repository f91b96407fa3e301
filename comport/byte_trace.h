// The byte trace: every chunk a port reads or writes, and what happens to the
// line, as one record a line in a file (format in trace_record.h). The serial
// layer feeds it, so every program built on that layer is traced the same way.
// It is off until the program's main starts it; off, each hook costs one check.
#pragma once

#include <QString>

class EComPort;

// The variable that names a trace file when the command line names none.
inline constexpr char kTraceEnvironmentVariable[] = "TURNSTILE_TRACE";

// Starts tracing into file, appended to, so that the trace of a run that
// ended badly survives the next start. An empty file means the one named by
// TURNSTILE_TRACE; when that is unset too, nothing is traced and the result is
// true. False, with the path and the reason in *error, when the file cannot
// be opened or is not a regular file of this user (a FIFO, a device, a
// folder, a symbolic link: see output_file.h); the refusal comes at once.
bool StartByteTrace(const QString& fileOrEmptyForEnv, QString* error);
// Writes what is held back and closes the file.
void StopByteTrace();
bool ByteTraceOn();
// The file being written; empty when off.
QString ByteTraceFile();

// An event in words ("line handed to the loader").
void TraceEvent(const QString& port, const QString& text);

// The serial layer's hooks. Received chunks read one after another from the
// same port are joined into one record, written once control is back in the
// event loop or before any other record.
//
// A secret write (the key) is masked whole: its bytes never reach the file.
// Received bytes that repeat it on the same port within a short window after
// it (a line that echoes) are masked too; received bytes that may still turn
// out to be such a repeat wait in memory until the next byte decides, unless
// another record comes first, which masks them.
void TraceSent(const QString& port, const void* data, int count, bool secret = false);
void TraceReceived(const QString& port, const void* data, int count);
// A new line on the port, with its settings, and its end: a secret written
// before is no longer watched for.
void TraceLineOpened(const QString& port, const QString& settings);
void TraceLineClosed(const QString& port);
void TraceOpenFailed(const QString& port, const EComPort& failure);
// After the bytes of the write were traced.
void TraceWriteFailed(const QString& port, const EComPort& failure, bool timedOut);
