// turnstile-cli: the turnstile controller service tool without a window, for
// scripts and production lines. Each command lives in a file of its own.
#include "byte_trace.h"
#include "cli_os.h"
#include "cli_texts.h"
#include "command_line.h"
#include "console_out.h"
#include "flash_command.h"
#include "key_command.h"
#include "ports_command.h"
#include "query_command.h"
#include "watch_command.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    // The command line first: --help, --version and usage errors need no
    // application object at all.
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (!parsed.request) {
        if (parsed.flashJson && parsed.exitCode != ExitCode::Ok)
            PrintFlashErrorRecord(parsed.exitCode, parsed.errorResult, parsed.errorText);
        return int(parsed.exitCode);
    }
    const CliRequest& request = *parsed.request;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("turnstile-cli"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(CliVersion()));
    cli_os::InterruptWatcher interrupt;
    if (QString error; !StartByteTrace(request.traceFile, &error)) {
        PrintErr(CliErrorLine(TraceNotWrittenText(error)));
        if (request.command == CliCommand::Flash && request.json)
            PrintFlashErrorRecord(ExitCode::Usage, QStringLiteral("usage"), TraceNotWrittenText(error));
        return int(ExitCode::Usage);
    }

    switch (request.command) {
    case CliCommand::Ports: return int(RunPorts(request.json));
    case CliCommand::Poll: return int(RunPoll(request, interrupt));
    case CliCommand::Version: return int(RunVersion(request, interrupt));
    case CliCommand::Mode: return int(RunMode(request, interrupt));
    case CliCommand::Watch: return int(RunWatch(request, interrupt));
    case CliCommand::Key: return int(RunKey(request, interrupt));
    case CliCommand::Flash: return int(RunFlash(request, interrupt, cli_os::StdoutIsTerminal()));
    }
    return int(ExitCode::Usage);
}
