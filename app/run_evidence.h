// The evidence a run of the window leaves for support: the byte trace and
// the session file, started so that each names the other. main() and the
// window tests start them the same way.
#pragma once

#include "byte_trace.h"

#include <QDateTime>
#include <QString>

class TForm1;

struct TraceChoice {
    QString namedFile;  // --trace FILE, or TURNSTILE_TRACE; empty: none named
    bool ownOff = false; // --no-trace or TURNSTILE_NO_TRACE
};

// Starts the trace before the window: the named file when there is one
// (false, with the reason, when it cannot be written: the program does not
// start), else this run's own beside the session file unless switched off
// (a failure there is only reported in *warning: the console works on). A
// site that keeps no session file keeps no trace of its own either: the
// trace holds what the session file does, card frames included.
// Without a state folder (the user has no home) only a named trace is
// written.
bool StartTraceForRun(const TraceChoice& choice, const QString& folder, const QDateTime& start,
                      bool sessionFileOn, QString* error, QString* warning, RunTraceLimits limits = {});

// Starts the session file in folder and writes its first records: the
// program, the key settings file, and the trace (ByteTraceFile()); the
// trace's next record names the session file.
bool StartRunSessionFile(TForm1& form, const QString& folder, const QDateTime& start);

// A trace that stops early (its bound, a full disk) says so in the pane.
void ShowTraceStopInPane(TForm1& form);

// The trace's records that describe the run (program, system, host, command
// line, working folder), after its first records.
void DescribeRunInTrace(const QStringList& arguments);

// Ends the run's evidence in order: a loading under way broken off and its
// line handed back, the ports closed, then "program ended" (with the signal
// that asked for the end, if one did) as the last record of the session file
// and of the trace, and both files closed. A file without that record was
// cut off.
void EndRunEvidence(TForm1& form, const QString& signalName = {});
