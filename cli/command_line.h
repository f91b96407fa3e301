// The command line of turnstile-cli, read by CLI11: the command, its ports,
// its file and its options. Usage errors, --help and --version are answered
// here, before any port is touched.
#pragma once

#include "exit_codes.h"

#include <QString>
#include <QStringList>

#include <optional>

enum class CliCommand { Ports, Poll, Version, Mode, Watch, Key, Flash };

// --progress: auto shows bars when the progress's stream is a terminal (and
// plain lines on a pipe, unless stdout carries JSON); always shows plain lines
// where there is no terminal; never shows none.
enum class ProgressMode { Auto, Always, Never };

struct CliRequest {
    CliCommand command = CliCommand::Ports;
    // What the serial layer opens: a path, COM1..COM12, or the device that a
    // by-id or by-path name or a USB serial number leads to. At least one for
    // every command but ports.
    QStringList ports;
    QStringList givenPorts; // the same ports as the command line names them
    QString file;          // key file or firmware image
    QString fileAsGiven;   // the same name as typed, for the records
    bool json = false;
    double timeoutSeconds = 1.0; // the command's own default unless given
    bool answerCards = false;      // watch
    QString expectVersion;         // flash; empty: not checked
    bool dryRun = false;           // flash: ask each unit, load nothing
    // Options for every command (before or after the command's name) go here.
    QString traceFile;             // --trace: the byte trace's file; empty: TURNSTILE_TRACE or none
    bool quiet = false;            // -q: flash prints its summary only
    bool verbose = false;          // -v: flash prints every answer of the boot loader, with times
    ProgressMode progress = ProgressMode::Auto;
};

// Either a request to run, or the exit code when the run ends here (help and
// version printed on stdout, usage errors on stderr).
struct ParsedCommandLine {
    std::optional<CliRequest> request;
    ExitCode exitCode = ExitCode::Ok;
    // When the run ends here on an error: what stderr said, and which
    // command's JSON record the command line asked for (it is then printed
    // all the same, so that a script always has its record).
    QString errorText;
    QString errorResult; // its stable code: "usage", "port_missing", ...
    QString jsonCommand; // "flash", "version", ...; empty without --json
    QString givenPort;   // the port as given, once the line was read
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The program's version, shared with the other programs of the tree.
const char* CliVersion();
