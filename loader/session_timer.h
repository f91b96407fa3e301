// The two timers of a loading (the watchdog and the start repeat) as the
// session uses them. The programs run them on Qt timers; a test supplies its
// own and fires them when it chooses, so no test waits on the clock.
#pragma once

#include <functional>
#include <memory>

class QObject;

class SessionTimer {
public:
    virtual ~SessionTimer() = default;
    // Starts the full interval anew, also when running.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
    // Called when the interval has passed; the timer is still active then
    // unless the callee stops it.
    std::function<void()> fired;
};

// Makes a timer of intervalMs milliseconds.
using SessionTimerFactory = std::function<std::unique_ptr<SessionTimer>(int intervalMs)>;

// Timers on the Qt event loop of the calling thread, children of owner.
SessionTimerFactory QtSessionTimers(QObject* owner);
