#include "pacing_relay.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {
constexpr std::chrono::nanoseconds kByteTime{10LL * 1'000'000'000 / 9600};
// Bytes are handed on in chunks of about this much line time: each no earlier
// than its frame's end, the last of what waits exactly then. A wake-up per
// chunk, not per byte, costs what a real line's driver costs; the rate stays
// the line's, as the schedule says when each frame ends.
constexpr std::chrono::nanoseconds kTick{10'000'000};

void writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n > 0) {
            bytes += n;
            size -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
}
} // namespace

PacingRelay::PacingRelay(int windowSideFd, const std::string& simulatorPath) {
    simulatorFd_ = ::open(simulatorPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (simulatorFd_ < 0) {
        error_ = simulatorPath + ": " + std::strerror(errno);
        return;
    }
    termios t{};
    if (::tcgetattr(simulatorFd_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(simulatorFd_, TCSANOW, &t);
    }
    toSimulator_.from = windowSideFd;
    toSimulator_.to = simulatorFd_;
    toWindow_.from = simulatorFd_;
    toWindow_.to = windowSideFd;
    thread_ = std::thread([this] { run(); });
}

PacingRelay::~PacingRelay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simulatorFd_ >= 0) ::close(simulatorFd_);
}

void PacingRelay::take(Lane& lane, Clock::time_point now) {
    char buffer[4096];
    const ssize_t n = ::read(lane.from, buffer, sizeof buffer);
    if (n <= 0) return;
    // On an idle line the first frame starts now.
    if (lane.waiting.empty() && lane.lineFree < now) lane.lineFree = now;
    lane.waiting.append(buffer, std::size_t(n));
    lane.count += n;
}

void PacingRelay::handOn(Lane& lane, Clock::time_point now) {
    std::size_t due = 0;
    while (due < lane.waiting.size() && lane.lineFree + kByteTime * std::int64_t(due + 1) <= now)
        ++due;
    if (due == 0) return;
    writeAll(lane.to, lane.waiting.data(), due);
    lane.waiting.erase(0, due);
    // By the schedule, not by the clock: a late wake-up does not stretch the line.
    lane.lineFree += kByteTime * std::int64_t(due);
}

void PacingRelay::run() {
    while (!stop_) {
        const Clock::time_point before = Clock::now();
        Clock::time_point wake = before + std::chrono::milliseconds(20); // see the stop flag
        for (Lane* lane : {&toSimulator_, &toWindow_}) {
            if (lane->waiting.empty()) continue;
            const Clock::time_point firstEnd = lane->lineFree + kByteTime;
            const Clock::time_point lastEnd = lane->lineFree + kByteTime * std::int64_t(lane->waiting.size());
            wake = std::min(wake, std::clamp(before + kTick, firstEnd, lastEnd));
        }
        const auto ns = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(wake - before).count());
        const timespec wait{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
        pollfd fds[2] = {{toSimulator_.from, POLLIN, 0}, {toWindow_.from, POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, &wait, nullptr);
        const Clock::time_point now = Clock::now();
        if (ready > 0) {
            if (fds[0].revents & POLLIN) take(toSimulator_, now);
            if (fds[1].revents & POLLIN) take(toWindow_, now);
        }
        handOn(toSimulator_, now);
        handOn(toWindow_, now);
    }
}
