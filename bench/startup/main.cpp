// Start-up probe: launches turnstile-console and, in turn with it, a bare Qt
// window with the same controls (bench_startup_bare), on the X display in
// $DISPLAY, and times each launch until the window with the program's caption
// is mapped (MapNotify on the root window, so no polling). The two alternate
// in pairs, the first of a pair changing every pair (A B, B A, A B ...), so
// that a machine whose load drifts weighs on both alike. Reads the process's
// resident memory (VmRSS) when the window is mapped and again a second later,
// after the first paint. Prints each pair, then the medians and the ratio of
// the console to the bare window.
//
//   bench_startup [PAIRS] [--program PATH] [--bare PATH] [--settle MS]
//   (PAIRS default 10; --bare none: the console alone)
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The window's caption; the toolkit may add to its end on the title bar.
const std::string kCaption = "Проверка турникета  ЭЛКУН-А и ЭЛКУН-Б  ";

class Display {
public:
    Display() {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        netWmName_ = atom("_NET_WM_NAME");
        netWmPid_ = atom("_NET_WM_PID");
        xcb_flush(c_);
    }
    ~Display() { xcb_disconnect(c_); }
    bool ok() const { return xcb_connection_has_error(c_) == 0; }

    // Waits until `pid` maps a window whose title begins with the caption;
    // false at the deadline or when the process has ended. `title` gets the
    // window's title as the X server holds it.
    bool waitForMappedWindow(pid_t pid, Clock::time_point deadline, std::string& title) {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                bool found = false;
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                    if (cardinal(map->window, netWmPid_) == std::uint32_t(pid)) {
                        title = text(map->window, netWmName_);
                        found = title.rfind(kCaption, 0) == 0;
                    }
                }
                std::free(event);
                if (found) return true;
            }
            if (xcb_connection_has_error(c_)) return false;
            siginfo_t info{};
            // Ended? Asked without reaping it, so that stop() still finds it.
            if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
                return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, int(std::min<long long>(left, 50)));
        }
    }

    // Reads and drops the events of the given time.
    void drainFor(std::chrono::milliseconds time) {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
            pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }

private:
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        std::free(reply);
        return a;
    }
    std::string text(xcb_window_t w, xcb_atom_t property) {
        auto cookie = xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        std::string value;
        if (reply && reply->format == 8)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         std::size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }
    std::optional<std::uint32_t> cardinal(xcb_window_t w, xcb_atom_t property) {
        auto cookie = xcb_get_property(c_, 0, w, property, XCB_ATOM_CARDINAL, 0, 1);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
        std::optional<std::uint32_t> value;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return value;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
};

// A field of /proc/PID/status in KiB, e.g. "VmRSS"; -1 when not there.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

pid_t launch(const std::string& program) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

namespace {

struct Launch {
    double ms = 0;
    double rssShownMiB = 0;
    double rssSettledMiB = 0;
    double peakMiB = 0;
    std::string title;
};

// One launch of `program` until its window is mapped, then `settleMs` more.
std::optional<Launch> timeLaunch(Display& display, const std::string& program, int settleMs) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = launch(program);
    Launch l;
    if (!display.waitForMappedWindow(pid, start + std::chrono::seconds(30), l.title)) {
        std::fprintf(stderr, "no window \"%s\" from %s within 30 s\n", kCaption.c_str(), program.c_str());
        stop(pid);
        return std::nullopt;
    }
    l.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    l.rssShownMiB = double(statusKiB(pid, "VmRSS")) / 1024.0;
    display.drainFor(std::chrono::milliseconds(settleMs));
    l.rssSettledMiB = double(statusKiB(pid, "VmRSS")) / 1024.0;
    l.peakMiB = double(statusKiB(pid, "VmHWM")) / 1024.0;
    stop(pid);
    return l;
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 10;
    int settleMs = 1000;
    std::string program = TURNSTILE_CONSOLE_PATH;
    std::string bare = BARE_WINDOW_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--program" && i + 1 < argc) {
            program = argv[++i];
        } else if (arg == "--bare" && i + 1 < argc) {
            bare = argv[++i];
            if (bare == "none") bare.clear();
        } else if (arg == "--settle" && i + 1 < argc) {
            settleMs = std::atoi(argv[++i]);
        } else {
            pairs = std::atoi(arg.c_str());
            if (pairs < 1) {
                std::fprintf(stderr,
                             "usage: %s [PAIRS] [--program PATH] [--bare PATH|none] [--settle MS]\n",
                             argv[0]);
                return 2;
            }
        }
    }
    Display display;
    if (!display.ok()) {
        std::fprintf(stderr, "bench_startup: cannot open the X display \"%s\"\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }

    std::vector<double> shownMs, bareMs, pairRatios, rssShownMiB, rssSettledMiB, bareRssMiB;
    for (int pair = 1; pair <= pairs; ++pair) {
        std::optional<Launch> console, plain;
        const bool bareFirst = !bare.empty() && pair % 2 == 0;
        if (bareFirst && !(plain = timeLaunch(display, bare, settleMs))) return 1;
        if (!(console = timeLaunch(display, program, settleMs))) return 1;
        if (!bare.empty() && !bareFirst && !(plain = timeLaunch(display, bare, settleMs))) return 1;

        if (pair == 1) std::printf("window title on the X server: \"%s\"\n", console->title.c_str());
        shownMs.push_back(console->ms);
        rssShownMiB.push_back(console->rssShownMiB);
        rssSettledMiB.push_back(console->rssSettledMiB);
        std::printf("pair %2d: console mapped %7.1f ms after launch; VmRSS %.1f MiB when mapped, "
                    "%.1f MiB %d ms later (peak %.1f MiB)",
                    pair, console->ms, console->rssShownMiB, console->rssSettledMiB, settleMs,
                    console->peakMiB);
        if (plain) {
            bareMs.push_back(plain->ms);
            bareRssMiB.push_back(plain->rssSettledMiB);
            pairRatios.push_back(console->ms / plain->ms);
            std::printf("; bare window %7.1f ms (%s), ratio %.2f", plain->ms,
                        bareFirst ? "first" : "second", pairRatios.back());
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("console: launch -> window mapped: median %.1f ms, worst %.1f ms, first run %.1f ms "
                "(%d runs)\n",
                median(shownMs), *std::max_element(shownMs.begin(), shownMs.end()), shownMs.front(),
                pairs);
    std::printf("console: resident memory (VmRSS): median %.1f MiB when mapped, %.1f MiB after %d ms; "
                "worst %.1f MiB\n",
                median(rssShownMiB), median(rssSettledMiB), settleMs,
                *std::max_element(rssSettledMiB.begin(), rssSettledMiB.end()));
    if (!bareMs.empty()) {
        std::printf("bare window: launch -> window mapped: median %.1f ms, worst %.1f ms; VmRSS median "
                    "%.1f MiB after %d ms\n",
                    median(bareMs), *std::max_element(bareMs.begin(), bareMs.end()),
                    median(bareRssMiB), settleMs);
        std::printf("console / bare window: ratio of the medians %.2f; median of the pair ratios %.2f "
                    "(lowest %.2f, highest %.2f)\n",
                    median(shownMs) / median(bareMs), median(pairRatios),
                    *std::min_element(pairRatios.begin(), pairRatios.end()),
                    *std::max_element(pairRatios.begin(), pairRatios.end()));
    }
    return 0;
}
