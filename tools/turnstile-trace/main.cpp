// turnstile-trace: a byte trace of the console or turnstile-cli shown as what
// it means. The command line only; the commands are in *_command.cpp.
#include "tool_command_line.h"
#include "trace_commands.h"
#include "trace_texts.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {
constexpr const char* kProgram = "turnstile-trace";

int Usage(const std::string& why) { return tool_command_line::Refuse(kProgram, trace_texts::Printable(why)); }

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

int Run(int argc, char** argv) {
    CLI::App app;
    tool_command_line::Prepare(app, kProgram);
    TraceOptions options;
    std::string port;
    int run = 0;
    std::string from;
    std::string to;
    std::vector<std::string> words; // the command and the trace file
    CLI::Option* portOption = app.add_option("--port", port, "only the port P");
    CLI::Option* runOption =
        app.add_option("--run", run, "only run N")->check(
            [](const std::string& v) {
                int n = 0;
                const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
                return ec == std::errc() && end == v.data() + v.size() && n >= 1 ? std::string()
                                                                                 : "not a run number: " + v;
            },
            "N");
    const auto timeBound = [](const std::string& v) {
        return ValidTimeBound(v) ? std::string() : "not a time (HH:MM:SS[.mmm] or seconds): " + v;
    };
    CLI::Option* fromOption = app.add_option("--from", from, "from T")->check(timeBound, "T");
    CLI::Option* toOption = app.add_option("--to", to, "to T")->check(timeBound, "T");
    app.add_option("-o,--output", options.output, "the page html writes");
    app.add_option("words", words, "COMMAND FILE");
    if (const auto done = tool_command_line::Parse(app, kProgram, argc, argv, std::string(trace_texts::kUsage)))
        return *done;
    if (portOption->count() != 0) options.filter.port = port;
    if (runOption->count() != 0) options.filter.run = run;
    if (fromOption->count() != 0) options.from = from;
    if (toOption->count() != 0) options.to = to;

    if (words.empty()) return Usage("no command");
    const std::string& command = words[0];
    if (command != "show" && command != "summary" && command != "html") return Usage("unknown command " + command);
    if (words.size() < 2) return Usage("no trace file");
    if (words.size() > 2) return Usage("one trace file only");
    options.file = words[1];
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
    return FinishOutput(Run(argc, argv));
}
