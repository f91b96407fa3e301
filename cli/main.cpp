// turnstile-cli: the turnstile controller service tool without a window, for
// scripts and production lines. Each command lives in a file of its own.
#include "byte_trace.h"
#include "cli_os.h"
#include "cli_texts.h"
#include "command_line.h"
#include "console_out.h"
#include "flash_command.h"
#include "query_record.h"
#include "key_command.h"
#include "ports_command.h"
#include "query_command.h"
#include "run_description.h"
#include "evidence_files.h"
#include "watch_command.h"
#include "watch_record.h"

#include <QCoreApplication>

namespace {

// A run that ends before its command ran still gives the JSON record the
// command line asked for.
void PrintRefusalRecord(const ParsedCommandLine& parsed) {
    if (parsed.jsonCommand.isEmpty()) return;
    if (parsed.jsonCommand == QLatin1String("flash")) {
        PrintFlashErrorRecord(parsed.exitCode, parsed.errorResult, parsed.errorText);
        return;
    }
    if (parsed.jsonCommand == QLatin1String("watch")) {
        PrintJson(RefusedWatchRecord(IsoTimeWithOffset(QDateTime::currentDateTime()), parsed.givenPort, int(parsed.exitCode), parsed.errorResult,
                                     parsed.errorText));
        return;
    }
    const QJsonObject record = RefusedQueryRecord(parsed.jsonCommand, parsed.givenPort, parsed.exitCode,
                                                  parsed.errorResult, parsed.errorText);
    if (!record.isEmpty()) PrintJson(record);
}

ExitCode Run(const ParsedCommandLine& parsed, int argc, char** argv) {
    if (!parsed.request) {
        if (parsed.exitCode != ExitCode::Ok) PrintRefusalRecord(parsed);
        return parsed.exitCode;
    }
    const CliRequest& request = *parsed.request;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("turnstile-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(CliVersion()));
    cli_os::InterruptWatcher interrupt;
    if (QString error; !StartByteTrace(request.traceFile, &error)) {
        PrintErr(CliErrorLine(TraceNotWrittenText(error)));
        ParsedCommandLine refused = parsed;
        refused.exitCode = ExitCode::Usage;
        refused.errorResult = QStringLiteral("usage");
        refused.errorText = TraceNotWrittenText(error);
        PrintRefusalRecord(refused);
        return ExitCode::Usage;
    }

    TraceRunDescription(QCoreApplication::arguments());

    ExitCode code = ExitCode::Usage;
    switch (request.command) {
    case CliCommand::Ports: code = RunPorts(request.json); break;
    case CliCommand::Poll: code = RunPoll(request, interrupt); break;
    case CliCommand::Version: code = RunVersion(request, interrupt); break;
    case CliCommand::Mode: code = RunMode(request, interrupt); break;
    case CliCommand::Watch: code = RunWatch(request, interrupt); break;
    case CliCommand::Key: code = RunKey(request, interrupt); break;
    case CliCommand::Flash: code = RunFlash(request, interrupt, cli_os::StdoutIsTerminal()); break;
    }
    // The trace's last record: a trace without it was cut off.
    TraceRunEnded(interrupt.SignalName());
    StopByteTrace();
    return code;
}

} // namespace

int main(int argc, char** argv) {
    cli_os::FailWritesPastFileLimit();
    // The command line first: --help, --version and usage errors need no
    // application object at all.
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    const ExitCode code = Run(parsed, argc, argv);
    // Only now is the result known to be out: a record lost on a full disk
    // must not end with 0.
    return int(FinishOutput(code, !parsed.jsonCommand.isEmpty()));
}
