#include "command_line.h"

#include "cli_os.h"
#include "cli_texts.h"
#include "console_out.h"
#include "control_text.h"
#include "port_argument.h"
#include "port_catalog.h"
#include "port_names.h"
#include "turnstile_version.h"

#include <CLI/CLI.hpp>

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>


const char* CliVersion() { return TURNSTILE_VERSION; }

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A name as typed, for records and messages: as it stands when it is UTF-8,
// else with each byte that is not as \xHH (a JSON record stays UTF-8 and
// still tells the name from its neighbours).
QString AsTyped(const std::string& bytes) {
    const QString decoded = Q(bytes);
    return decoded.toStdString() == bytes ? decoded : Q(EscapeControls(bytes));
}

// One option set per subcommand; CLI11 writes into these.
struct Raw {
    std::string port;               // the commands that take one port
    std::vector<std::string> ports; // flash and watch: --port repeated, one value each
    std::string file;
    bool json = false;
    std::map<CliCommand, double> timeout; // each command its own default
    bool answerCards = false;
    std::string expectVersion;
    bool dryRun = false;
    std::string trace;
    bool quiet = false;
    bool verbose = false;
    std::string progress = "auto";
};

// The device a port name leads to, for telling two names of one port apart
// (COM1 and /dev/ttyS0, a by-id link and its device).
QString DeviceOf(const QString& name) {
    const QString path = SystemPortPath(name);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The index of the first port that names a device named before, or -1.
qsizetype RepeatedPort(const QStringList& ports) {
    QStringList seen;
    for (qsizetype i = 0; i < ports.size(); ++i) {
        const QString device = DeviceOf(ports.at(i));
        if (seen.contains(device)) return i;
        seen << device;
    }
    return -1;
}

ParsedCommandLine Refuse(ParsedCommandLine result, const QString& why, ExitCode code,
                         const char* resultCode = "usage") {
    PrintErr(CliErrorLine(why));
    result.exitCode = code;
    result.errorText = why;
    result.errorResult = QString::fromLatin1(resultCode);
    return result;
}

// The command's name: the first word that is no option and no option's value.
std::string CommandWord(int argc, const char* const* argv, const std::set<std::string>& globalValueOptions) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (globalValueOptions.count(arg) != 0) {
            ++i;
            continue;
        }
        if (arg.empty() || arg[0] == '-') continue;
        return arg;
    }
    return {};
}

// --json anywhere on the line (before "--", which ends the options): the
// command's record is owed even when the line is wrong.
bool AsksJson(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

} // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    CLI::App app{"Turnstile controller service tool for scripts and production lines.\n"
                 "Runs without a display; the controller's answers are printed in the "
                 "console's words.",
                 "turnstile-cli"};
    app.set_version_flag("--version", std::string(CliVersion()));
    app.footer(kExitCodeTable);
    app.require_subcommand(1);
    // Options for every command are added to `app` here, before the commands,
    // and copied into CliRequest after the parse. They are taken before the
    // command's name and after it (the commands fall through to them).

    Raw raw;
    app.add_option("--trace", raw.trace,
                   "record every byte on the line, and what happens to it, in FILE (appended to; "
                   "TURNSTILE_TRACE names it too)")
        ->option_text("FILE");
    CLI::Option* quiet = app.add_flag("-q,--quiet", raw.quiet, "flash: print the summary only, no progress");
    app.add_flag("-v,--verbose", raw.verbose,
                 "flash: print every answer of the boot loader, with its time, on stderr")
        ->excludes(quiet);
    app.add_option("--progress", raw.progress,
                   "flash: bars on a terminal, plain lines elsewhere; auto leaves them out where stdout "
                   "carries --json and stderr is no terminal; never shows none")
        ->option_text("auto|always|never")
        ->check(
            [](const std::string& v) {
                return v == "auto" || v == "always" || v == "never"
                           ? std::string()
                           : ProgressValueText(QString::fromStdString(v)).toStdString();
            },
            "WHEN");
    std::map<CLI::App*, CliCommand> commands;
    auto add = [&](const char* name, const char* description, CliCommand command) {
        CLI::App* sub = app.add_subcommand(name, description);
        commands[sub] = command;
        return sub;
    };
    // Each --port takes exactly one value, so that what follows it (the
    // image, the key file) is never taken for a second port.
    const char* portHelp = "serial port: a path, COM1..COM12, a by-id or by-path name, or serial:NUMBER "
                           "(the USB serial number)";
    auto portOption = [&](CLI::App* sub) {
        sub->add_option("-p,--port", raw.port, portHelp)->required()->option_text("PORT");
    };
    auto timeoutOption = [&](CLI::App* sub, CliCommand command, double seconds, const char* what) {
        raw.timeout[command] = seconds;
        sub->add_option("--timeout", raw.timeout[command], what)
            ->capture_default_str()
            ->check(
                [](const std::string& v) {
                    // "nan" and "inf" read as numbers, and a wait on them
                    // never ends.
                    double seconds = 0;
                    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
                    const bool ok = ec == std::errc() && end == v.data() + v.size() && std::isfinite(seconds) &&
                                    seconds >= kMinTimeoutSeconds && seconds <= kMaxTimeoutSeconds;
                    return ok ? std::string() : TimeoutRangeText(Q(v)).toStdString();
                },
                "SECONDS");
    };
    auto jsonFlag = [&](CLI::App* sub, const char* what) { sub->add_flag("--json", raw.json, what); };

    CLI::App* ports = add("ports", "list the serial ports the system reports", CliCommand::Ports);
    jsonFlag(ports, "print a JSON list");

    const char* queryJson = "print one JSON object: port, result, exit code, reason and the answer";
    CLI::App* poll = add("poll", "ask whether the turnstile is there (TUR); no answer in 500 ms: exit 5",
                         CliCommand::Poll);
    portOption(poll);
    jsonFlag(poll, queryJson);

    CLI::App* version = add("version", "ask the controller's version (AVR)", CliCommand::Version);
    portOption(version);
    timeoutOption(version, CliCommand::Version, 1.0, "seconds to wait for the answer");
    jsonFlag(version, queryJson);

    CLI::App* mode = add("mode", "ask the operating mode (ARM)", CliCommand::Mode);
    portOption(mode);
    timeoutOption(mode, CliCommand::Mode, 1.0, "seconds to wait for the answer");
    jsonFlag(mode, queryJson);

    CLI::App* watch = add("watch",
                          "print every report of the controller on every given port until Ctrl-C; "
                          "a port that goes away is opened again every second until it is back",
                          CliCommand::Watch);
    watch->add_option("-p,--port", raw.ports, std::string(portHelp) + "; repeat it for several ports")
        ->required()
        ->allow_extra_args(false)
        ->option_text("PORT");
    jsonFlag(watch, "print one JSON object a line: time, port, event and its fields");
    watch->add_flag("--answer-cards", raw.answerCards,
                    "answer every card with a passage grant, as the console does");

    CLI::App* key = add("key", "decrypt a key file and write the key into the controller",
                        CliCommand::Key);
    portOption(key);
    key->add_option("KEYFILE", raw.file, "the 16-byte key file")->required();
    timeoutOption(key, CliCommand::Key, 3.0, "seconds to wait for the controller's confirmation");
    jsonFlag(key, queryJson);

    CLI::App* flash = add("flash", "load a firmware image into the controller on every given port at once",
                          CliCommand::Flash);
    flash->add_option("-p,--port", raw.ports, std::string(portHelp) + "; repeat it for several ports")
        ->required()
        ->allow_extra_args(false)
        ->option_text("PORT");
    flash->add_option("IMAGE", raw.file, "the firmware image (hex text, one block a line)")->required();
    jsonFlag(flash, "print one JSON record of the run on one line, on every way out (schema "
                    "turnstile-cli.flash/1.1)");
    flash->add_flag("--dry-run", raw.dryRun,
                    "read and check the image, open every port, ask each controller for presence and "
                    "version; write nothing to the boot loader");
    flash->add_option("--expect-version", raw.expectVersion,
                      "after the loading ask each controller its version; another answer fails")
        ->check(
            [](const std::string& v) {
                // The controller answers AVR with three characters ("7.3").
                return v.size() == 3 ? std::string() : std::string("three characters, as the controller sends them");
            },
            "VERSION");
    timeoutOption(flash, CliCommand::Flash, 1.0, "seconds to wait for the version asked by --expect-version");

    std::set<std::string> commandNames;
    for (auto& [sub, command] : commands) {
        commandNames.insert(sub->get_name());
        sub->footer(kExitCodeTable);
        sub->fallthrough(true);
    }

    ParsedCommandLine result;
    // CLI11 would call an unknown command a missing one; name it instead. A
    // global option that takes a value (before the command) is listed here so
    // that its value is not taken for the command.
    const std::set<std::string> globalValueOptions = {"--trace", "--progress"};
    const std::string commandWord = CommandWord(argc, argv, globalValueOptions);
    if (AsksJson(argc, argv)) result.jsonCommand = Q(commandWord);
    if (!commandWord.empty() && commandNames.count(commandWord) == 0) {
        result.errorText = UnknownCommandText(Q(commandWord));
        result.errorResult = QStringLiteral("usage");
        PrintErr(CliErrorLine(result.errorText));
        PrintErr(kRunWithHelp);
        result.exitCode = ExitCode::Usage;
        return result;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        PrintOut(Q(app.help()).trimmed());
        return result;
    } catch (const CLI::CallForAllHelp& e) {
        PrintOut(Q(app.help("", CLI::AppFormatMode::All)).trimmed());
        return result;
    } catch (const CLI::CallForVersion& e) {
        PrintOut(VersionLineText(Q(CliVersion())));
        return result;
    } catch (const CLI::ParseError& e) {
        result.errorText = Q(e.what());
        result.errorResult = QStringLiteral("usage");
        PrintErr(CliErrorLine(result.errorText));
        PrintErr(kRunWithHelp);
        result.exitCode = ExitCode::Usage;
        return result;
    }

    CliRequest request;
    for (auto& [sub, command] : commands)
        if (sub->parsed()) request.command = command;
    // Names are the system's bytes: a file or port whose name is not UTF-8
    // is still the one meant.
    std::vector<std::string> givenPorts;
    if (request.command == CliCommand::Flash || request.command == CliCommand::Watch) givenPorts = raw.ports;
    else if (request.command != CliCommand::Ports) givenPorts = {raw.port};
    // Each port twice: as the system reaches it (a name that is not UTF-8
    // followed to its device), and as typed for the records and messages.
    QStringList reachable;
    for (const std::string& p : givenPorts) {
        reachable << cli_os::PortArgument(p);
        request.givenPorts << AsTyped(p);
    }
    request.file = raw.file.empty() ? QString() : cli_os::FileArgument(raw.file);
    request.fileAsGiven = QFile::decodeName(QByteArray::fromStdString(raw.file));
    request.json = raw.json;
    request.timeoutSeconds = raw.timeout.count(request.command) ? raw.timeout[request.command] : 1.0;
    request.answerCards = raw.answerCards;
    request.expectVersion = Q(raw.expectVersion);
    request.dryRun = raw.dryRun;
    // The trace may not exist yet: its name is only decoded.
    request.traceFile = QFile::decodeName(QByteArray::fromStdString(raw.trace));
    request.quiet = raw.quiet;
    request.verbose = raw.verbose;
    request.progress = raw.progress == "never"    ? ProgressMode::Never
                       : raw.progress == "always" ? ProgressMode::Always
                                                  : ProgressMode::Auto;

    for (const QString& p : reachable)
        if (p.trimmed().isEmpty()) return Refuse(result, EmptyPortNameText(), ExitCode::Usage);
    result.givenPort = request.givenPorts.value(0);
    std::optional<QList<PortListing>> plugged; // asked once, and only when a name needs it
    for (const QString& given : reachable) {
        if (NeedsPortList(given) && !plugged) plugged = ListPorts();
        const PortArgument port = ResolvePortArgument(given, plugged.value_or(QList<PortListing>{}));
        if (port.code != ExitCode::Ok) return Refuse(result, port.refusal, port.code, port.result);
        request.ports << port.device;
    }
    if (const qsizetype twice = RepeatedPort(request.ports); twice >= 0)
        return Refuse(result, PortGivenTwiceText(request.givenPorts.at(twice)), ExitCode::Usage);
    result.request = request;
    return result;
}
