// turnstile-sim: plays the turnstile controller and its boot loader on a
// pseudo-terminal (or a serial port), with an operator prompt on standard input.
#include "sim_console.h"
#include "sim_controller.h"
#include "sim_line_posix.h"
#include "sim_net_line_posix.h"
#include "sim_options.h"
#include "sim_replay.h"
#include "sim_text.h"
#include "tool_command_line.h"
#include "turnstile_version.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <poll.h>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// One byte on a 9600-baud line: start bit, 8 data bits, stop bit.
constexpr std::int64_t kByteTimeNs = 10LL * 1'000'000'000 / 9600;
// With --pace a long output goes out in chunks of what the line sends in this
// time, each byte no earlier than its own start: one wake-up a chunk, not one
// a byte, and the rate stays the line's (the schedule, not the wake-ups,
// says when a byte is due).
constexpr std::int64_t kPaceTickNs = 10'000'000;

// A soak keeps at least this much waiting for the line, so that it never
// falls idle between two messages.
constexpr std::size_t kSoakLowWater = 32;

int gSignalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// A closed standard descriptor would be handed out again by openpty, and the
// simulator would then take its own line for its prompt.
void FillClosedStandardFds() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// What a run that prints its result (--list, --help, --version) ends with:
// `code`, or 3 when stdout or stderr could not be written (a full disk, a
// file-size limit), said on the other one.
int FinishPrinting(int code) {
    errno = 0;
    const bool outOk = std::fflush(stdout) == 0 && !std::ferror(stdout);
    const std::string outWhy = std::strerror(errno != 0 ? errno : EIO);
    errno = 0;
    const bool errOk = std::fflush(stderr) == 0 && !std::ferror(stderr);
    const std::string errWhy = std::strerror(errno != 0 ? errno : EIO);
    if (outOk && errOk) return code;
    if (!outOk) std::fprintf(stderr, "turnstile-sim: stdout cannot be written (%s): the result is lost\n", outWhy.c_str());
    else std::fprintf(stdout, "turnstile-sim: stderr cannot be written (%s)\n", errWhy.c_str());
    std::fflush(nullptr);
    return 3;
}

// The line the simulator plays on: a pseudo-terminal or serial port, or a
// TCP port served raw or as RFC 2217 (--listen, --listen-rfc2217).
class SimAnyLine {
public:
    std::string Open(const SimOptions& options) {
        return options.listen.empty() ? serial_.Open(options.port) : net_.Listen(options.listen, options.listenRfc2217);
    }
    void Close() {
        serial_.Close();
        net_.Close();
    }
    bool IsOpen() const { return serial_.IsOpen() || net_.IsOpen(); }
    int Fd() const { return net_.IsOpen() ? net_.Fd() : serial_.Fd(); }
    const std::string& Path() const { return net_.IsOpen() ? net_.Name() : serial_.Path(); }
    ssize_t Read(char* buffer, std::size_t size) {
        return net_.IsOpen() ? net_.Read(buffer, size, event_) : serial_.Read(buffer, size);
    }
    ssize_t Write(const char* bytes, std::size_t size) {
        return net_.IsOpen() ? net_.Write(bytes, size) : serial_.Write(bytes, size);
    }
    // What happened to a network client on the last read, if anything.
    std::string TakeEvent() { return std::exchange(event_, std::string()); }

private:
    SimLine serial_;
    SimNetLine net_;
    std::string event_;
};

class SimProgram {
public:
    explicit SimProgram(SimOptions options) : options_(std::move(options)), console_(sim_) {
        sim_.onLog = [this](const std::string& line) { Log(line); };
        console_.onNotice = [this](const std::string& line) { Say(line); };
    }

    int Run();
    // Plays the trace at path instead of answering as the controller; the
    // prompt's commands still act. Returns an error text, empty when good.
    std::string StartReplay(const std::string& path, const ReplayChoice& choice, bool fast);

private:
    std::int64_t NowNs() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
    }
    static std::int64_t Ms(std::int64_t ns) { return ns / 1'000'000; }
    // A due time in ns; one too far off to hold is as good as never.
    static std::int64_t Ns(std::int64_t ms) {
        constexpr std::int64_t kFarMs = std::numeric_limits<std::int64_t>::max() / 1'000'000 / 2;
        return std::clamp<std::int64_t>(ms, -kFarMs, kFarMs) * 1'000'000;
    }

    void Say(const std::string& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    void Log(const std::string& line) {
        if (options_.quiet) return;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%9.3f] ", static_cast<double>(NowNs()) / 1e9);
        Say(stamp + line);
    }

    bool OpenLine();
    void CloseLine(const std::string& why);
    void RunDue(std::int64_t nowNs);
    void WriteOut(std::int64_t nowNs);
    void ReadLine(std::int64_t nowNs);
    void ReadStdin(std::int64_t nowNs);
    void Execute(const std::string& line, std::int64_t nowNs);
    void SoakSummaryWhenDone(std::int64_t nowNs);

    SimOptions options_;
    SimController sim_;
    SimConsole console_;
    SimAnyLine line_;
    std::string linkTarget_;
    Clock::time_point start_ = Clock::now();
    std::string pending_;       // bytes due but not yet on the line
    std::int64_t lineFreeNs_ = 0; // with --pace: when the line has sent its last byte
    bool lineFull_ = false;       // the peer is not reading: wait until the line takes bytes again
    bool stdinOpen_ = true;
    bool stdinIsTty_ = false;
    std::string stdinText_;
    std::unique_ptr<SimReplay> replay_;
    KeyWriteMask replayKeyMask_;
    std::string replayNote_;
};

std::string SimProgram::StartReplay(const std::string& path, const ReplayChoice& choice, bool fast) {
    ReplayScript script;
    const ReplayLoad load = LoadReplayScriptFile(path, choice, script);
    if (!load.Ok()) {
        std::string error = path + ": " + ReplayLoadText(load);
        // With several ports, --port may have been meant for the trace's.
        if (load.choice == ReplayChoiceFault::PortNeeded && !options_.port.empty())
            error += " (--port names a serial port of this machine)";
        return error;
    }
    // Said once the line is named: the first line of output names the line.
    replayNote_ = "turnstile-sim: replaying " + path + ": " + std::to_string(script.steps.size()) +
                  " answers, " + std::to_string(script.expected.size()) + " bytes of the program, port " +
                  script.port + ", run " + std::to_string(script.run) + " of " +
                  std::to_string(script.runsInFile);
    replay_ = std::make_unique<SimReplay>(std::move(script), fast);
    replay_->onReport = [this](const std::string& line) { Say(line); };
    return {};
}

bool SimProgram::OpenLine() {
    const std::string error = line_.Open(options_);
    if (!error.empty()) {
        Say("turnstile-sim: cannot open the line: " + error);
        return false;
    }
    // The link is in place before the line is named, so a reader of the first
    // line can use either.
    std::string linkNote;
    if (options_.port.empty() && options_.listen.empty() && !options_.link.empty()) {
        const std::string linkError = PlaceLink(options_.link, line_.Path());
        if (linkError.empty()) {
            linkTarget_ = line_.Path();
            linkNote = "link " + options_.link + " -> " + line_.Path();
        } else {
            linkNote = linkError;
        }
    }
    Say("turnstile-sim: " + line_.Path());
    if (!linkNote.empty()) Say("turnstile-sim: " + linkNote);
    return true;
}

void SimProgram::CloseLine(const std::string& why) {
    if (!line_.IsOpen()) return;
    line_.Close();
    // The pseudo-terminal's name is free again and the next one opened on the
    // machine may take it: a link left behind would lead a peer there.
    if (!linkTarget_.empty()) {
        RemoveLinkIfOurs(options_.link, linkTarget_);
        linkTarget_.clear();
    }
    if (!pending_.empty()) Log("line closed with " + std::to_string(pending_.size()) + " bytes unsent");
    pending_.clear();
    Log("line closed: " + why);
}

void SimProgram::Execute(const std::string& line, std::int64_t nowNs) {
    const std::string reply = console_.Execute(line, Ms(nowNs));
    if (!reply.empty()) Say(reply);
}

void SimProgram::RunDue(std::int64_t nowNs) {
    SimSoak& soak = console_.Soak();
    for (;;) {
        for (const std::string& reply : console_.Poll(Ms(nowNs))) Say(reply);
        std::vector<SimAction> actions = sim_.TakeDue(Ms(nowNs));
        if (replay_)
            for (SimAction& a : replay_->TakeDue(Ms(nowNs))) actions.push_back(std::move(a));
        if (actions.empty()) {
            if (line_.IsOpen() && soak.Generating(Ms(nowNs)) && pending_.size() < kSoakLowWater) {
                soak.Next(Ms(nowNs));
                continue;
            }
            return;
        }
        for (SimAction& a : actions) {
            switch (a.kind) {
            case SimAction::Kind::Send:
                if (!line_.IsOpen()) {
                    Log("line closed: " + ShowBytes(a.bytes) + " not sent");
                    break;
                }
                Log("-> " + (a.shown.empty() ? ShowBytes(a.bytes) : a.shown));
                soak.CountSent(a.bytes);
                // On an idle line the first byte starts now.
                if (pending_.empty() && lineFreeNs_ < nowNs) lineFreeNs_ = nowNs;
                pending_ += a.bytes;
                break;
            case SimAction::Kind::DropLine: CloseLine("dropped on request"); break;
            case SimAction::Kind::ReopenLine:
                if (line_.IsOpen()) break;
                OpenLine();
                break;
            }
        }
    }
}

void SimProgram::SoakSummaryWhenDone(std::int64_t nowNs) {
    SimSoak& soak = console_.Soak();
    if (!soak.Started() || soak.SummaryDone()) return;
    // Done when the last card has had its grant and every answer is on the line.
    if (!soak.Finished(Ms(nowNs)) || sim_.PendingActions() > 0 || !pending_.empty()) return;
    Say(soak.Summary(Ms(nowNs)));
    soak.MarkSummaryDone();
}

void SimProgram::WriteOut(std::int64_t nowNs) {
    if (!line_.IsOpen() || pending_.empty()) return;
    std::size_t count = pending_.size();
    if (options_.pace) {
        // Back to back while the line is busy, by the schedule: a wake-up a
        // chunk sends every byte that fell due meanwhile. A line that took
        // nothing for longer (the peer not reading) starts again now, rather
        // than pour out what it owes.
        if (lineFreeNs_ + 2 * kPaceTickNs < nowNs) lineFreeNs_ = nowNs;
        count = 0;
        while (count < pending_.size() && lineFreeNs_ + static_cast<std::int64_t>(count) * kByteTimeNs <= nowNs)
            ++count;
        if (count == 0) return;
    }
    const ssize_t n = line_.Write(pending_.data(), count);
    lineFull_ = n < 0 && errno == EAGAIN;
    if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) return;
        Log(std::string("write failed: ") + std::strerror(errno));
        pending_.clear();
        return;
    }
    pending_.erase(0, static_cast<std::size_t>(n));
    if (options_.pace) lineFreeNs_ += n * kByteTimeNs;
}

void SimProgram::ReadLine(std::int64_t nowNs) {
    char buffer[4096];
    const ssize_t n = line_.Read(buffer, sizeof buffer);
    if (const std::string event = line_.TakeEvent(); !event.empty()) Log(event);
    if (n > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(n));
        if (!replay_) {
            sim_.Feed(bytes, Ms(nowNs));
            return;
        }
        // The replay hides the key bytes of what it shows.
        if (const std::vector<bool> key = replayKeyMask_.Feed(bytes); key.empty()) {
            Log("<- " + ShowBytes(bytes));
        } else {
            std::string shown(bytes);
            for (std::size_t i = 0; i < key.size(); ++i)
                if (key[i]) shown[i] = '*';
            Log("<- " + ShowBytes(shown) + " (key masked)");
        }
        replay_->Feed(bytes, Ms(nowNs));
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    CloseLine(n == 0 ? "end of input" : std::string("read failed: ") + std::strerror(errno));
}

void SimProgram::ReadStdin(std::int64_t nowNs) {
    char buffer[1024];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // Scripted input has ended: a last line without its line end still counts.
        stdinOpen_ = false;
        if (!stdinText_.empty()) Execute(std::exchange(stdinText_, std::string()), nowNs);
        return;
    }
    stdinText_.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = stdinText_.find('\n')) != std::string::npos) {
        const std::string line = stdinText_.substr(0, end);
        stdinText_.erase(0, end + 1);
        Execute(line, nowNs);
        if (console_.QuitRequested()) return;
    }
    if (stdinIsTty_) {
        std::fputs("sim> ", stdout);
        std::fflush(stdout);
    }
}

int SimProgram::Run() {
    if (!OpenLine()) return 1;
    if (!replayNote_.empty()) Say(replayNote_);
    for (const std::string& command : options_.commands) {
        const std::string reply = console_.Execute(command, 0);
        if (reply.rfind("error", 0) == 0) {
            std::fprintf(stderr, "turnstile-sim: %s: %s\n", command.c_str(), reply.c_str());
            if (!linkTarget_.empty()) RemoveLinkIfOurs(options_.link, linkTarget_);
            return 2;
        }
        if (!reply.empty()) Say(reply);
    }
    stdinIsTty_ = isatty(STDIN_FILENO) != 0;
    if (stdinIsTty_) Say("type help for the commands");

    const std::int64_t deadlineNs =
        options_.exitAfterSeconds ? static_cast<std::int64_t>(*options_.exitAfterSeconds * 1e9) : -1;
    bool signalled = false;
    while (!signalled && !console_.QuitRequested()) {
        std::int64_t now = NowNs();
        RunDue(now);
        if (deadlineNs >= 0 && now >= deadlineNs) break;
        WriteOut(now);
        SoakSummaryWhenDone(now);

        // Sleep until the next thing is due, or until the line or stdin speaks.
        std::int64_t wakeNs = -1;
        auto consider = [&](std::int64_t at) { wakeNs = wakeNs < 0 ? at : std::min(wakeNs, at); };
        if (const auto due = sim_.NextDueMs()) consider(Ns(*due));
        if (const auto due = console_.NextDueMs()) consider(Ns(*due));
        if (replay_)
            if (const auto due = replay_->NextDueMs()) consider(Ns(*due));
        if (const auto due = console_.Soak().NextDueMs(Ms(now))) consider(Ns(*due));
        if (deadlineNs >= 0) consider(deadlineNs);
        // A full line is waited for below; its byte time has long passed.
        // Otherwise the next chunk: a tick from now, but no later than the
        // start of the last byte waiting, and no earlier than the next one's.
        if (options_.pace && !pending_.empty() && line_.IsOpen() && !lineFull_) {
            const std::int64_t lastStart =
                lineFreeNs_ + static_cast<std::int64_t>(pending_.size() - 1) * kByteTimeNs;
            consider(std::clamp(now + kPaceTickNs, lineFreeNs_, std::max(lineFreeNs_, lastStart)));
        }

        std::vector<pollfd> fds;
        fds.push_back({gSignalPipe[0], POLLIN, 0});
        const int lineIndex = line_.IsOpen() ? static_cast<int>(fds.size()) : -1;
        if (line_.IsOpen()) {
            const bool waitToWrite = !pending_.empty() && (!options_.pace || lineFull_);
            fds.push_back({line_.Fd(), static_cast<short>(POLLIN | (waitToWrite ? POLLOUT : 0)), 0});
        }
        const int stdinIndex = stdinOpen_ ? static_cast<int>(fds.size()) : -1;
        if (stdinOpen_) fds.push_back({STDIN_FILENO, POLLIN, 0});

        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (wakeNs >= 0) {
            const std::int64_t wait = std::max<std::int64_t>(0, wakeNs - NowNs());
            timeout.tv_sec = static_cast<time_t>(wait / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(wait % 1'000'000'000);
            timeoutPtr = &timeout;
        }
        if (ppoll(fds.data(), fds.size(), timeoutPtr, nullptr) < 0) {
            if (errno == EINTR) continue;
            std::perror("turnstile-sim: poll");
            return 1;
        }
        now = NowNs();
        if (fds[0].revents & POLLIN) signalled = true;
        if (lineIndex >= 0 && (fds[lineIndex].revents & (POLLIN | POLLHUP | POLLERR)))
            ReadLine(now);
        if (stdinIndex >= 0 && fds[stdinIndex].revents != 0) {
            if (fds[stdinIndex].revents & POLLNVAL)
                stdinOpen_ = false;
            else
                ReadStdin(now);
        }
    }
    // Flush what is already due, so "quit" right after a command still answers.
    if (!options_.pace) WriteOut(NowNs());
    if (console_.Soak().Started() && !console_.Soak().SummaryDone()) Say(console_.Soak().Summary(Ms(NowNs())));
    if (replay_ && !replay_->Finished()) Say("replay: not finished; " + replay_->Summary());
    if (!linkTarget_.empty()) RemoveLinkIfOurs(options_.link, linkTarget_);
    line_.Close();
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    FillClosedStandardFds();
    // Past the file-size limit a write fails and is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    SimOptions options;
    if (const std::string error = ParseSimOptions(args, options); !error.empty())
        return FinishPrinting(tool_command_line::Refuse("turnstile-sim", error));
    if (options.help) {
        std::printf("%s\n\n%s\n", SimUsage().c_str(), SimConsole::HelpText().c_str());
        return FinishPrinting(0);
    }
    if (options.version) {
        std::printf("turnstile-sim %s\n", TURNSTILE_VERSION);
        return FinishPrinting(0);
    }
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("turnstile-sim: pipe");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (options.replayList) {
        ReplayScript unused;
        const ReplayLoad load = LoadReplayScriptFile(options.replayTrace, {}, unused);
        if (load.read.fault != TraceReadFault::None) {
            std::fprintf(stderr, "turnstile-sim: %s: %s\n", options.replayTrace.c_str(), ReplayLoadText(load).c_str());
            return FinishPrinting(2);
        }
        for (const std::string& line : ReplayListLines(load.runs)) std::printf("%s\n", line.c_str());
        return FinishPrinting(0);
    }
    const std::string replayTrace = options.replayTrace;
    const ReplayChoice replayChoice{options.replayRun, options.replayPort};
    const bool replayFast = options.replayFast;
    SimProgram program(std::move(options));
    if (!replayTrace.empty()) {
        if (const std::string error = program.StartReplay(replayTrace, replayChoice, replayFast); !error.empty()) {
            std::fprintf(stderr, "turnstile-sim: %s\n", error.c_str());
            return 2;
        }
    }
    return program.Run();
}
