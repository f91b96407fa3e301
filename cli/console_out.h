// Lines for the operator: stdout for results, stderr for failures. UTF-8,
// flushed at once so that a script reading a pipe sees each line as it comes.
// A write that fails (a full disk, a file-size limit, /dev/full) is
// remembered, so that the run does not end with a code that claims a result
// nobody got.
#pragma once

#include "exit_codes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// A line; control characters in it (but the line end and the tab) are shown
// escaped, as \x1B.
void PrintOut(const QString& line);
void PrintErr(const QString& line);
// Text as it stands, no line end added (progress bars redraw in place).
// The program's own bytes only.
void WriteOut(const QString& text);
void WriteErr(const QString& text);

// Flushes both streams and returns the code the run ends with: `code`, or
// ExitCode::OutputLost when stdout or stderr could not be written, which is
// then said on the stream that still works (stdout only when it carries no
// JSON: a script reads that one object).
ExitCode FinishOutput(ExitCode code, bool stdoutCarriesJson);

// The JSON for scripts: one object on one line of stdout, UTF-8, flushed at
// once. A value that is missing is null, never "", so that a script can tell
// "not known" from "known to be empty".
// The text, or null when it is empty.
QJsonValue JsonText(const QString& text);

// The document as one line: compact, with every control character escaped.
QByteArray JsonLine(const QJsonDocument& document);

// The object on one line of stdout.
void PrintJson(const QJsonObject& object);
