// What a run's evidence says of the run itself, so that a trace or a session
// file read cold tells which program wrote it and how the run ended: the
// program and its version, the system and Qt, the host, the command line and
// the working folder at the start; "program ended" (or the signal that ended
// it) at the end. A trace with no end record was cut off: killed, crashed or
// the machine lost power.
#pragma once

#include <QString>
#include <QStringList>

// The records that describe the run, in order: "program turnstile-cli 1.1.0",
// "system Debian GNU/Linux 12 (bookworm), linux 6.1.0 x86_64; Qt 6.4.2",
// "host NAME", "command line ...", "working folder PATH". Nothing secret is
// ever given on the command line (a key file is named by its path).
QStringList RunDescriptionRecords(const QString& program, const QString& version, const QStringList& arguments);
// The arguments as one line a shell would take back: an argument with blanks,
// quotes or other characters a shell reads is in single quotes; a control
// character is written \xNN, so that the record stays one line.
QString CommandLineWords(const QStringList& arguments);

// The last record of a run: "program ended", or "program ended (signal
// SIGTERM)" when a signal asked for the end.
QString RunEndedWords(const QString& signalName = {});
inline constexpr char kRunEndedPrefix[] = "program ended";

// The trace's program records: the description (of this application) right
// after "trace started", and the end.
void TraceRunDescription(const QStringList& arguments);
void TraceRunEnded(const QString& signalName = {});
