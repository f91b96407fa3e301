// The JSON record of one question to a controller (poll, version, mode,
// key): which port, how it ended, and the answer's fields.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

#include <QJsonObject>
#include <QString>

// {"command", "port" (as given), "device" (what was opened), "result" (a
// stable code), "exit_code", "reason" (the human text, null when ok), "time"
// (when the command ended, ISO 8601 with the UTC offset)} and
// then `answer`'s fields, which are null where no answer came.
QJsonObject QueryRecord(const char* command, const CliRequest& request, ExitCode code, const char* result,
                        const QString& reason, const QJsonObject& answer);

// The answer's fields of a question ("poll", "version", "mode", "key") that
// got no answer: all null ("key" adds "refusal"). Empty for any other command.
QJsonObject UnansweredFields(const QString& command);

// The record of a question that never went out because the command line was
// refused (a port that names nothing, a wrong option): a script that asked
// for JSON still gets its one object. Null for a command that has no record.
QJsonObject RefusedQueryRecord(const QString& command, const QString& givenPort, ExitCode code,
                               const QString& result, const QString& reason);
