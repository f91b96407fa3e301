// The wall clock of a run. A trace's times are milliseconds of the program's
// monotonic clock; its "trace started" record names the local time of its
// start ("2026-12-17T06:53:11.020", an offset may follow). A run cut at its
// head has no such record: its times are shown as seconds of the trace.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class TraceClock {
public:
    // From the words after "trace started" and the start record's time.
    static TraceClock FromStart(std::string_view startedWords, double startMs);

    bool HasWallTime() const { return epochMs_.has_value(); }
    // "06:53:16.120", or "+12.345 s" without a wall time.
    std::string TimeOfDay(double ms) const;
    // "2026-12-17", empty without a wall time.
    std::string Date(double ms) const;
    // A --from/--to bound in trace milliseconds: "HH:MM:SS[.mmm]" (needs the
    // wall time; the run's day, or the next when it is before the start) or
    // seconds of the trace ("12.5"). nullopt when it is neither.
    std::optional<double> Bound(std::string_view text) const;

private:
    std::optional<double> epochMs_; // the start's local time, ms since 1970-01-01
    double startMs_ = 0;
};
