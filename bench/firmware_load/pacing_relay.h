// A 9600-baud line between the window and the simulator. A pseudo-terminal
// takes the window's bytes at once, and the simulator's pacing hands each
// byte over as its frame starts; this relay hands every byte on only when its
// frame would have ended (start bit, 8 data bits, stop bit: 1.04 ms), back to
// back while bytes wait, in both directions, in chunks of about 10 ms of line
// time (the last byte waiting exactly at its frame's end). Runs on a thread
// of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

class PacingRelay {
public:
    // windowSideFd: the master of the pseudo-terminal the window has open;
    // simulatorPath: the simulator's pseudo-terminal, opened here.
    PacingRelay(int windowSideFd, const std::string& simulatorPath);
    ~PacingRelay();
    PacingRelay(const PacingRelay&) = delete;
    PacingRelay& operator=(const PacingRelay&) = delete;

    // Empty when the simulator's line could be opened.
    const std::string& error() const { return error_; }

    std::int64_t bytesFromWindow() const { return toSimulator_.count; }
    std::int64_t bytesFromSimulator() const { return toWindow_.count; }

private:
    using Clock = std::chrono::steady_clock;
    // One direction of the line.
    struct Lane {
        int from = -1;
        int to = -1;
        std::string waiting;          // read, frame not yet ended
        Clock::time_point lineFree{}; // end of the last frame handed on
        std::atomic<std::int64_t> count{0};
    };
    void take(Lane& lane, Clock::time_point now);
    void handOn(Lane& lane, Clock::time_point now);
    void run();

    int simulatorFd_ = -1;
    std::string error_;
    Lane toSimulator_;
    Lane toWindow_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
