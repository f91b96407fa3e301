// The loader's watchdog and start-repeat timer, fired by the test: a loading
// session (or the window's) made with Factory() runs on them, and the test
// says when the interval has passed.
#pragma once

#include "session_timer.h"

#include <QtGlobal>

#include <map>
#include <memory>

class ManualTimer : public SessionTimer {
public:
    explicit ManualTimer(int intervalMs) : interval(intervalMs) {}
    void Start() override {
        active_ = true;
        ++starts;
    }
    void Stop() override { active_ = false; }
    bool Active() const override { return active_; }
    // The interval has passed: fires, as a running timer would. False when
    // the timer was not running.
    bool Fire() {
        if (!active_) return false;
        if (fired) fired();
        return true;
    }

    const int interval;
    int starts = 0; // every Start, a restart included

private:
    bool active_ = false;
};

// Keeps the timers a session made, by their interval.
class ManualTimers {
public:
    SessionTimerFactory Factory() {
        return [this](int intervalMs) {
            auto timer = std::make_unique<ManualTimer>(intervalMs);
            made_[intervalMs] = timer.get();
            return timer;
        };
    }
    ManualTimer& Watchdog() { return at(2000); }
    ManualTimer& StartRepeat() { return at(1000); }
    bool Made(int intervalMs) const { return made_.count(intervalMs) != 0; }

private:
    ManualTimer& at(int intervalMs) {
        const auto it = made_.find(intervalMs);
        if (it == made_.end()) qFatal("no timer of %d ms was made", intervalMs);
        return *it->second;
    }
    std::map<int, ManualTimer*> made_;
};
