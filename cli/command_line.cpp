#include "command_line.h"

#include "cli_texts.h"
#include "console_out.h"
#include "port_names.h"
#include "turnstile_version.h"

#include <CLI/CLI.hpp>

#include <QFileInfo>

#include <map>
#include <set>
#include <string>
#include <vector>


const char* CliVersion() { return TURNSTILE_VERSION; }

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One option set per subcommand; CLI11 writes into these.
struct Raw {
    std::vector<std::string> ports;
    std::string file;
    bool json = false;
    double timeout = 1.0;
    bool answerCards = false;
    std::string expectVersion;
    std::string trace;
};

// The device a port name leads to, for telling two names of one port apart
// (COM1 and /dev/ttyS0, a by-id link and its device).
QString DeviceOf(const QString& name) {
    const QString path = SystemPortPath(name);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The first port given twice, or empty.
QString RepeatedPort(const QStringList& ports) {
    QStringList seen;
    for (const QString& p : ports) {
        const QString device = DeviceOf(p);
        if (seen.contains(device)) return p;
        seen << device;
    }
    return {};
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
    app.fallthrough(false);
    // Options for every command are added to `app` here, before the commands,
    // and copied into CliRequest after the parse.

    Raw raw;
    app.add_option("--trace", raw.trace,
                   "record every byte on the line, and what happens to it, in FILE (appended to; "
                   "TURNSTILE_TRACE names it too); give it before the command")
        ->option_text("FILE");
    std::map<CLI::App*, CliCommand> commands;
    auto add = [&](const char* name, const char* description, CliCommand command) {
        CLI::App* sub = app.add_subcommand(name, description);
        commands[sub] = command;
        return sub;
    };
    auto portOption = [&](CLI::App* sub, bool several) {
        CLI::Option* o = sub->add_option("-p,--port", raw.ports,
                                         several ? "serial port (repeat for several ports)"
                                                 : "serial port (COM1..COM12, a device path or a by-id name)");
        o->required();
        if (!several) o->expected(1);
        return o;
    };
    auto timeoutOption = [&](CLI::App* sub, double seconds, const char* what) {
        sub->add_option("--timeout", raw.timeout, what)
            ->default_val(seconds)
            ->check(CLI::PositiveNumber);
    };

    CLI::App* ports = add("ports", "list the serial ports the system reports", CliCommand::Ports);
    ports->add_flag("--json", raw.json, "print a JSON list");

    CLI::App* poll = add("poll", "ask whether the turnstile is there (TUR); no answer in 500 ms: exit 5",
                         CliCommand::Poll);
    portOption(poll, false);

    CLI::App* version = add("version", "ask the controller's version (AVR)", CliCommand::Version);
    portOption(version, false);
    timeoutOption(version, 1.0, "seconds to wait for the answer");

    CLI::App* mode = add("mode", "ask the operating mode (ARM)", CliCommand::Mode);
    portOption(mode, false);
    timeoutOption(mode, 1.0, "seconds to wait for the answer");

    CLI::App* watch = add("watch", "print every report of the controller until Ctrl-C",
                          CliCommand::Watch);
    portOption(watch, false);
    watch->add_flag("--answer-cards", raw.answerCards,
                    "answer every card with a passage grant, as the console does");

    CLI::App* key = add("key", "decrypt a key file and write the key into the controller",
                        CliCommand::Key);
    portOption(key, false);
    key->add_option("KEYFILE", raw.file, "the 16-byte key file")->required();
    timeoutOption(key, 3.0, "seconds to wait for the controller's confirmation");

    CLI::App* flash = add("flash", "load a firmware image into the controller on every given port at once",
                          CliCommand::Flash);
    portOption(flash, true);
    flash->add_option("IMAGE", raw.file, "the firmware image (hex text, one block a line)")->required();
    flash->add_flag("--json", raw.json, "print the summary as a JSON list");
    flash->add_option("--expect-version", raw.expectVersion,
                      "after the loading ask each controller its version; another answer fails")
        ->check(
            [](const std::string& v) {
                // The controller answers AVR with three characters ("7.3").
                return v.size() == 3 ? std::string() : std::string("three characters, as the controller sends them");
            },
            "VERSION");
    timeoutOption(flash, 1.0, "seconds to wait for the version asked by --expect-version");

    std::set<std::string> commandNames;
    for (auto& [sub, command] : commands) {
        commandNames.insert(sub->get_name());
        sub->footer(kExitCodeTable);
        sub->fallthrough(false);
    }

    ParsedCommandLine result;
    // CLI11 would call an unknown command a missing one; name it instead. A
    // global option that takes a value (before the command) is listed here so
    // that its value is not taken for the command.
    const std::set<std::string> globalValueOptions = {"--trace"};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (globalValueOptions.count(arg) != 0) {
            ++i;
            continue;
        }
        if (arg.empty() || arg[0] == '-') continue;
        if (commandNames.count(arg) == 0) {
            PrintErr(UnknownCommandText(Q(arg)));
            PrintErr(kRunWithHelp);
            result.exitCode = ExitCode::Usage;
            return result;
        }
        break;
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
        PrintErr(UsageErrorText(Q(e.what())));
        PrintErr(kRunWithHelp);
        result.exitCode = ExitCode::Usage;
        return result;
    }

    CliRequest request;
    for (auto& [sub, command] : commands)
        if (sub->parsed()) request.command = command;
    for (const std::string& p : raw.ports) request.ports << Q(p);
    request.file = Q(raw.file);
    request.json = raw.json;
    request.timeoutSeconds = raw.timeout;
    request.answerCards = raw.answerCards;
    request.expectVersion = Q(raw.expectVersion);
    request.traceFile = Q(raw.trace);

    if (const QString twice = RepeatedPort(request.ports); !twice.isEmpty()) {
        PrintErr(PortGivenTwiceText(twice));
        result.exitCode = ExitCode::Usage;
        return result;
    }
    for (const QString& p : request.ports) {
        if (p.trimmed().isEmpty()) {
            PrintErr(EmptyPortNameText());
            result.exitCode = ExitCode::Usage;
            return result;
        }
    }
    result.request = request;
    return result;
}
