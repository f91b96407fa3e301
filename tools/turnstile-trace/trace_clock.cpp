/*
 * Converts between a run's trace milliseconds and wall-clock text. FromStart reads the date and
 * time of the start words into epochMs_ and keeps the start record's trace time in startMs_.
 * TimeOfDay and Date add the offset ms - startMs_ to epochMs_, and Bound turns a --from/--to text
 * back into trace milliseconds. When the start words do not parse, the clock has no wall time and
 * times are shown as seconds of the trace.
 */
#include "trace_clock.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kDayMs = 86'400'000.0;

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = (long long)(yoe) + era * 400 + (m <= 2);
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// "HH:MM:SS" with an optional ".fff" (1 to 3 digits): ms of the day.
std::optional<double> ClockTime(std::string_view text, std::size_t& end) {
    int h = 0, m = 0, s = 0;
    // Digits checks its own bounds, and the size test runs before text[2] and text[5] are read. A
    // seconds value of 60 is accepted.
    if (!Digits(text, 0, 2, h) || text.size() < 8 || text[2] != ':' || !Digits(text, 3, 2, m) || text[5] != ':' ||
        !Digits(text, 6, 2, s) || h > 23 || m > 59 || s > 60)
        return std::nullopt;
    double ms = ((h * 60.0 + m) * 60.0 + s) * 1000.0;
    end = 8;
    if (end < text.size() && text[end] == '.') {
        std::size_t i = end + 1;
        double scale = 100.0;
        // At most three fraction digits are read, the first worth 100 ms: ".5" adds 500 and ".05"
        // adds 50. A dot with no digit rejects the time.
        while (i < text.size() && i < end + 4 && text[i] >= '0' && text[i] <= '9') {
            ms += (text[i] - '0') * scale;
            scale /= 10.0;
            ++i;
        }
        if (i == end + 1) return std::nullopt;
        end = i;
    }
    return ms;
}

} // namespace

TraceClock TraceClock::FromStart(std::string_view words, double startMs) {
    TraceClock clock;
    clock.startMs_ = startMs;
    int y = 0, mo = 0, d = 0;
    // Only the month and day ranges are checked, not whether the day fits its month. Text after
    // the time, such as an offset, is not read. A failed parse leaves the clock with no wall time.
    if (!Digits(words, 0, 4, y) || words.size() < 11 || words[4] != '-' || !Digits(words, 5, 2, mo) ||
        words[7] != '-' || !Digits(words, 8, 2, d) || words[10] != 'T' || mo < 1 || mo > 12 || d < 1 || d > 31)
        return clock;
    std::size_t end = 0;
    const std::optional<double> ofDay = ClockTime(words.substr(11), end);
    if (!ofDay) return clock;
    clock.epochMs_ = double(DaysFromCivil(y, unsigned(mo), unsigned(d))) * kDayMs + *ofDay;
    return clock;
}

std::string TraceClock::TimeOfDay(double ms) const {
    char text[48];
    if (!epochMs_) {
        std::snprintf(text, sizeof text, "+%.3f s", ms / 1000.0);
        return text;
    }
    const double wall = *epochMs_ + (ms - startMs_);
    // The wall time is rounded to whole ms and then taken modulo a day. A negative remainder is
    // moved back into the day.
    const long long total = (long long)std::llround(wall);
    long long ofDay = total % (long long)kDayMs;
    if (ofDay < 0) ofDay += (long long)kDayMs;
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ofDay / 3'600'000, ofDay / 60'000 % 60,
                  ofDay / 1000 % 60, ofDay % 1000);
    return text;
}

std::string TraceClock::Date(double ms) const {
    if (!epochMs_) return {};
    const double wall = *epochMs_ + (ms - startMs_);
    const long long days = (long long)std::floor(wall / kDayMs);
    long long y = 0;
    unsigned m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", y, m, d);
    return text;
}

std::optional<double> TraceClock::Bound(std::string_view text) const {
    std::size_t end = 0;
    if (const std::optional<double> ofDay = ClockTime(text, end); ofDay && end == text.size()) {
        if (!epochMs_) return std::nullopt;
        const double startOfDay = std::floor(*epochMs_ / kDayMs) * kDayMs;
        double wall = startOfDay + *ofDay;
        // Before the start: the next day's.
        if (wall < *epochMs_ - 1000.0 * 60 * 60) wall += kDayMs;
        return startMs_ + (wall - *epochMs_);
    }
    double seconds = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The seconds form needs the whole text to be a number, and !(seconds >= 0) also turns away
    // NaN. The result is in trace ms, so "12.5" gives 12500.
    if (ec != std::errc() || ptr != text.data() + text.size() || !(seconds >= 0) || seconds > 1e9) return std::nullopt;
    return seconds * 1000.0;
}
