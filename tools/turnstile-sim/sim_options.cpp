#include "sim_options.h"

#include <array>
#include <charconv>
#include <string_view>

namespace {
// An option that stands for a prompt command: "--delay 200" is "delay 200".
struct CommandOption {
    std::string_view option;
    std::string_view command;
    bool takesValue;
};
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

std::optional<double> Seconds(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value >= 0)) return std::nullopt;
    return value;
}
} // namespace

std::string SimUsage() {
    return "usage: turnstile-sim [options]\n"
           "Plays a turnstile controller and its boot loader on a pseudo-terminal (or on a\n"
           "serial port). The first line on standard output names the line to open.\n"
           "Standard input takes prompt commands (type help); at its end the simulator runs on.\n"
           "  --port NAME           use the serial port NAME instead of a pseudo-terminal\n"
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
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> inlineValue;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto flag = [&]() { return !inlineValue; };

        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--version" && flag()) {
            options.version = true;
            continue;
        }
        if (name == "--pace" && flag()) {
            options.pace = true;
            continue;
        }
        if (name == "--quiet" && flag()) {
            options.quiet = true;
            continue;
        }
        if (name == "--replay-fast" && flag()) {
            options.replayFast = true;
            continue;
        }
        if (name == "--list" && flag()) {
            options.replayList = true;
            continue;
        }
        if (name == "--run" || name == "--replay-port") {
            const auto v = value();
            if (!v || v->empty()) return name + " needs a value";
            if (name == "--replay-port") {
                options.replayPort = *v;
                continue;
            }
            int run = 0;
            const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), run);
            if (ec != std::errc() || end != v->data() + v->size() || run < 1)
                return "--run needs a run number from 1";
            options.replayRun = run;
            continue;
        }
        if (name == "--no-link" && flag()) {
            options.link.clear();
            continue;
        }
        if (name == "--port" || name == "--link" || name == "--exit-after" || name == "--replay") {
            const auto v = value();
            if (!v || v->empty()) return name + " needs a value";
            if (name == "--port") options.port = *v;
            if (name == "--link") options.link = *v;
            if (name == "--replay") options.replayTrace = *v;
            if (name == "--exit-after") {
                options.exitAfterSeconds = Seconds(*v);
                if (!options.exitAfterSeconds) return "--exit-after needs a number of seconds";
            }
            continue;
        }
        bool known = false;
        for (const CommandOption& o : kCommandOptions) {
            if (name != o.option) continue;
            known = true;
            if (!o.takesValue) {
                if (!flag()) return name + " takes no value";
                options.commands.emplace_back(o.command);
                break;
            }
            auto v = value();
            if (!v || v->empty()) return name + " needs a value";
            if (name == "--refuse") {
                const auto colon = v->find(':');
                if (colon == std::string::npos) return "--refuse needs N:ND, N:NW or N:NC";
                (*v)[colon] = ' ';
            }
            if (name == "--echo")
                if (const auto colon = v->find(':'); colon != std::string::npos) (*v)[colon] = ' ';
            options.commands.push_back(o.command.empty() ? *v : std::string(o.command) + " " + *v);
            break;
        }
        if (!known) return "unknown option " + args[i];
    }
    if (options.replayTrace.empty()) {
        if (options.replayFast) return "--replay-fast needs --replay";
        if (options.replayList) return "--list needs --replay";
        if (options.replayRun) return "--run needs --replay";
        if (options.replayPort) return "--replay-port needs --replay";
    }
    return {};
}
