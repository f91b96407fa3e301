// turnstile-trace: a byte trace of the console or turnstile-cli shown as what
// it means. The command line only; the commands are in *_command.cpp.
#include "trace_commands.h"
#include "trace_texts.h"
#include "turnstile_version.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace {
int Usage(const std::string& why) {
    std::cerr << "turnstile-trace: " << trace_texts::Printable(why) << "\n" << trace_texts::kUsage;
    return 2;
}

constexpr int kOutputLost = 3;

// Flushes what the command wrote; a stream that could not be written (a full
// disk, a file-size limit) is said on the other one and ends the run with 3,
// whatever the command did: its result is lost.
int FinishOutput(int code) {
    errno = 0;
    std::cout.flush();
    const bool outOk = std::cout.good() && std::fflush(stdout) == 0 && !std::ferror(stdout);
    const std::string outWhy = errno != 0 ? std::strerror(errno) : "write failed";
    errno = 0;
    std::cerr.flush();
    const bool errOk = std::cerr.good() && std::fflush(stderr) == 0 && !std::ferror(stderr);
    const std::string errWhy = errno != 0 ? std::strerror(errno) : "write failed";
    if (outOk && errOk) return code;
    if (!outOk) std::cerr << "turnstile-trace: " << trace_texts::OutputLost("stdout", outWhy) << std::flush;
    if (!errOk && outOk) std::cout << "turnstile-trace: " << trace_texts::OutputLost("stderr", errWhy) << std::flush;
    return kOutputLost;
}

int Run(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "-h" || a == "--help") {
            std::cout << trace_texts::kUsage;
            return 0;
        }
        if (a == "--version") {
            std::cout << "turnstile-trace " << TURNSTILE_VERSION << '\n';
            return 0;
        }
    }
    std::string command;
    TraceOptions options;
    bool haveFile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        std::string v;
        if (a == "--port") {
            if (!value(v)) return Usage("--port needs a value");
            options.filter.port = v;
        } else if (a == "--run") {
            if (!value(v)) return Usage("--run needs a value");
            int n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec != std::errc() || end != v.data() + v.size() || n < 1) return Usage("--run: not a run number: " + v);
            options.filter.run = n;
        } else if (a == "--from" || a == "--to") {
            if (!value(v)) return Usage(a + " needs a value");
            if (!ValidTimeBound(v)) return Usage(a + ": not a time (HH:MM:SS[.mmm] or seconds): " + v);
            (a == "--from" ? options.from : options.to) = v;
        } else if (a == "-o" || a == "--output") {
            if (!value(v)) return Usage(a + " needs a value");
            options.output = v;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage("unknown option " + a);
        } else if (command.empty()) {
            command = a;
        } else if (!haveFile) {
            options.file = a;
            haveFile = true;
        } else {
            return Usage("one trace file only");
        }
    }
    if (command.empty()) return Usage("no command");
    if (command != "show" && command != "summary" && command != "html") return Usage("unknown command " + command);
    if (!haveFile) return Usage("no trace file");
    if (command == "html" && options.output.empty()) return Usage("html needs -o PAGE");
    if (command != "html" && !options.output.empty()) return Usage("-o is for html only");
    if (command == "summary" && (options.from || options.to)) return Usage("--from and --to are for show and html");

    if (command == "show") return RunShow(options, std::cout, std::cerr);
    if (command == "summary") return RunSummary(options, std::cout, std::cerr);
    return RunHtml(options, std::cout, std::cerr);
}
} // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // Past the file-size limit a write fails and is reported, rather than
    // the signal ending the run in silence.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    return FinishOutput(Run(std::vector<std::string>(argv + 1, argv + argc)));
}
