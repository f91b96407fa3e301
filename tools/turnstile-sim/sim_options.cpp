/*
 * Turns the command line into SimOptions. CLI11 parses it, and the plain options fill fields of
 * SimOptions directly. The options in kCommandOptions become prompt commands, appended to
 * options.commands in the order they were given. Problems come back as one text, empty when the
 * arguments are accepted. Checks after parsing cover empty values, the mutually exclusive line
 * options, number formats, and replay-only options given without --replay.
 */
#include "sim_options.h"

#include <CLI/CLI.hpp>

#include <array>
#include <charconv>
#include <map>
#include <string_view>

namespace {
// An option that stands for a prompt command: "--delay 200" is "delay 200".
struct CommandOption {
    std::string_view option;
    std::string_view command;
    // False for flags: the option takes no value, and command is used as it stands with its
    // argument already in it ("cardtimeout on").
    bool takesValue;
};
// An empty command, as for --cmd, makes the option's value the whole prompt command.
constexpr std::array<CommandOption, 15> kCommandOptions = {{
    {"--save-image", "autosave", true},
    {"--controller-version", "version", true},
    {"--mode", "mode", true},
    {"--passage-delay", "passdelay", true},
    {"--card-timeout", "cardtimeout on", false},
    {"--program-delay", "progdelay", true},
    {"--silent", "silent on", false},
    {"--delay", "delay", true},
    {"--stray", "stray", true},
    {"--corrupt", "corrupt", true},
    {"--refuse", "refuse", true},     // N:ND, N:NW or N:NC
    {"--echo", "echo", true},         // exact, or drop:N, change:N, double:N, noise:N
    {"--drop-after", "drop", true},
    {"--soak", "soak", true},         // SECONDS, or "SECONDS SEED"
    {"--cmd", "", true},              // any prompt command
}};

// Accepts a whole number of seconds, fraction allowed, and rejects trailing text and negatives;
// "!(value >= 0)" also rejects NaN. Example: "1.5" gives 1.5, while "2s" gives nothing.
std::optional<double> Seconds(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0)) return std::nullopt;
    return value;
}
} // namespace

// The defaults quoted here for version, mode, passage delay and program delay are the initial
// values of SimController's members; this file sets none of them.
std::string SimUsage() {
    return "usage: turnstile-sim [options]\n"
           "Plays a turnstile controller and its boot loader on a pseudo-terminal (or on a\n"
           "serial port). The first line on standard output names the line to open.\n"
           "Standard input takes prompt commands (type help); at its end the simulator runs on.\n"
           "  --port NAME           use the serial port NAME instead of a pseudo-terminal\n"
           "  --listen HOST:PORT    serve the line on a TCP port instead (raw bytes, one\n"
           "                        client at a time; port 0: any free one, printed)\n"
           "  --listen-rfc2217 HOST:PORT\n"
           "                        the same as an RFC 2217 (Telnet COM-PORT-OPTION) server\n"
           "  --link PATH           symlink to the pseudo-terminal (default /tmp/turnstile-sim)\n"
           "  --no-link             make no symlink\n"
           "  --pace                send at the 9600-baud byte time (1.04 ms a byte; a long\n"
           "                        output goes in chunks of 10 ms, no byte before its time)\n"
           "  --quiet               do not log the traffic\n"
           "  --exit-after SECONDS  end by itself after SECONDS\n"
           "  --replay TRACE        play the controller's side of a byte trace (--trace of\n"
           "                        turnstile-console): each answer waits for the bytes the\n"
           "                        program sent before it, then follows after its delay;\n"
           "                        differences and a summary are printed\n"
           "  --replay-fast         with --replay: each answer at once\n"
           "  --list                with --replay: list the trace's runs and ports with their\n"
           "                        record counts, and end\n"
           "  --run N               with --replay: play run N (from 1; default: the last)\n"
           "  --replay-port NAME    with --replay: play the trace's port NAME; needed when the\n"
           "                        run holds several (--port names this machine's port)\n"
           "  --save-image PATH     write the received firmware image to PATH after SPE\n"
           "  --controller-version TEXT\n"
           "                        three characters answered to AVR (default 1.0)\n"
           "  --mode C              mode answered to ARM (default 1)\n"
           "  --passage-delay MS    time to a passage report (default 300)\n"
           "  --card-timeout        answer card grants with NOT1/NOT2\n"
           "  --program-delay MS    time the loader takes per block (default 0)\n"
           "  --silent              answer nothing\n"
           "  --delay MS            answer MS late\n"
           "  --stray TEXT          send TEXT in front of the first answer\n"
           "  --corrupt N           spoil the N-th answer\n"
"  --echo SHAPE          send back each message taken, ahead of its answer:\n"
           "                        exact, or drop:N, change:N, double:N, noise:N (its N-th\n"
           "                        byte lost, changed, doubled, or a noise byte after it)\n"
           "  --refuse N:ANSWER     answer the N-th block of each loading with ND, NW or NC\n"
           "  --drop-after MS       close the line MS after start\n"
           "  --soak SECONDS        send random reports and cards back to back for SECONDS\n"
           "                        (with --pace at the line's rate); summary line at the end\n"
           "  --cmd COMMAND         run a prompt command at start (repeatable)\n"
           "  --help                this text\n"
           "  --version             the simulator's version";
}

std::string ParseSimOptions(std::span<const std::string> args, SimOptions& options) {
    CLI::App app;
    // set_help_flag() with no name removes CLI11's own help flag, so -h and --help only set
    // options.help and parsing does not end in a help exception.
    app.set_help_flag();
    app.add_flag("-h,--help", options.help);
    // disable_flag_override keeps a flag from taking a value such as --pace=false.
    app.add_flag("--version", options.version)->disable_flag_override();
    std::string port, link, exitAfter, replay, run, replayPort, listen, listenRfc2217;
    CLI::Option* portOption = app.add_option("--port", port);
    CLI::Option* listenOption = app.add_option("--listen", listen);
    CLI::Option* listenRfcOption = app.add_option("--listen-rfc2217", listenRfc2217);
    CLI::Option* linkOption = app.add_option("--link", link);
    CLI::Option* noLink = app.add_flag("--no-link")->disable_flag_override();
    app.add_flag("--pace", options.pace)->disable_flag_override();
    app.add_flag("--quiet", options.quiet)->disable_flag_override();
    CLI::Option* exitAfterOption = app.add_option("--exit-after", exitAfter);
    app.add_option("--replay", replay);
    app.add_flag("--replay-fast", options.replayFast)->disable_flag_override();
    app.add_flag("--list", options.replayList)->disable_flag_override();
    CLI::Option* runOption = app.add_option("--run", run);
    CLI::Option* replayPortOption = app.add_option("--replay-port", replayPort);
    std::map<const CLI::Option*, const CommandOption*> commandOf;
    for (const CommandOption& o : kCommandOptions) {
        const std::string name(o.option);
        // Options with a value may be repeated, each value kept by TakeAll; flags take no value.
        CLI::Option* added = o.takesValue
                                 ? app.add_option(name)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
                                 : app.add_flag(name)->disable_flag_override();
        // Keyed by the option's address, so that parse_order() below, which yields option
        // pointers, leads back to the table entry.
        commandOf[added] = &o;
    }
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes them last first
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        // A parse error, such as an unknown option or a missing value, comes back as CLI11's
        // message.
        return e.what();
    }

    // A value may not be empty: "--delay=" is a mistake, not a default.
    for (const CLI::Option* o : app.get_options()) {
        // get_expected_max() is 0 for flags, so only options that take a value are checked.
        for (const std::string& v : o->results())
            if (o->get_expected_max() > 0 && v.empty()) return o->get_name() + " needs a value";
    }
    // port is taken only when non-empty; an empty --port value was already refused above.
    if (!port.empty()) options.port = port;
    // count() is the number of times each option was given, so even one of them given twice fails
    // here.
    if (listenOption->count() + listenRfcOption->count() + portOption->count() > 1)
        return "--port, --listen and --listen-rfc2217 exclude each other";
    if (listenOption->count() != 0) options.listen = listen;
    if (listenRfcOption->count() != 0) {
        options.listen = listenRfc2217;
        options.listenRfc2217 = true;
    }
    if (linkOption->count() != 0) options.link = link;
    // --no-link wins over --link whatever their order, leaving link empty.
    if (noLink->count() != 0) options.link.clear();
    if (exitAfterOption->count() != 0) {
        options.exitAfterSeconds = Seconds(exitAfter);
        if (!options.exitAfterSeconds) return "--exit-after needs a number of seconds";
    }
    options.replayTrace = replay;
    if (runOption->count() != 0) {
        int n = 0;
        const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), n);
        // Example: "0", "-1" and "2x" are refused, and "3" gives run 3.
        if (ec != std::errc() || end != run.data() + run.size() || n < 1) return "--run needs a run number from 1";
        options.replayRun = n;
    }
    if (replayPortOption->count() != 0) options.replayPort = replayPort;

    // The options that stand for prompt commands, in the order given.
    std::map<const CLI::Option*, std::size_t> taken;
    // parse_order() lists an option once for each time it was given, so taken[o] counts which of
    // its values comes next. For "--delay 100 --silent --delay 200" the commands are "delay 100",
    // "silent on", "delay 200".
    for (const CLI::Option* o : app.parse_order()) {
        const auto found = commandOf.find(o);
        if (found == commandOf.end()) continue;
        const CommandOption& c = *found->second;
        if (!c.takesValue) {
            options.commands.emplace_back(c.command);
            continue;
        }
        std::string v = o->results().at(taken[o]++);
        if (c.option == "--refuse") {
            const auto colon = v.find(':');
            if (colon == std::string::npos) return "--refuse needs N:ND, N:NW or N:NC";
            // Example: "--refuse 3:ND" becomes "refuse 3 ND"; only the first colon is replaced.
            v[colon] = ' ';
        }
        // Here the colon is optional, since "exact" has none: "drop:4" becomes "echo drop 4".
        if (c.option == "--echo")
            if (const auto colon = v.find(':'); colon != std::string::npos) v[colon] = ' ';
        // With --cmd the value is the command as typed, for instance --cmd "delay 50".
        options.commands.push_back(c.command.empty() ? v : std::string(c.command) + " " + v);
    }
    // These options only change how a trace is replayed, so each is refused when no trace was
    // named.
    if (options.replayTrace.empty()) {
        if (options.replayFast) return "--replay-fast needs --replay";
        if (options.replayList) return "--list needs --replay";
        if (options.replayRun) return "--run needs --replay";
        if (options.replayPort) return "--replay-port needs --replay";
    }
    return {};
}
