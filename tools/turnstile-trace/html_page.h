// The page of the html command: one self-contained HTML document (inline CSS
// and a few lines of script, no request to anything outside it) with a
// timeline per port of each run. Everything from the trace is escaped here;
// the page's own words are in trace_texts.
#pragma once

#include "trace_clock.h"
#include "trace_timeline.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// &, <, >, " and ' as entities; bytes that are not UTF-8 and control
// characters (but the line end) as U+FFFD.
std::string HtmlEscape(std::string_view text);

// Marks the page holds in all; past that they are counted, not drawn.
inline constexpr std::size_t kMaxPageMarks = 100'000;

// Timelines (a port of a run each) the page draws; past that they are
// counted, with their marks, and the page says how many were left out.
inline constexpr std::size_t kMaxPageTracks = 2'000;

struct PageLeftOut {
    std::size_t tracks = 0;
    std::size_t marks = 0; // in the tracks left out
};

struct PageMark {
    enum class Style { Sent, Received, Refused, Unrecognised, LineEvent, Fault, Silence };
    Style style = Style::Sent;
    double firstMs = 0;
    double ms = 0;
    std::string title; // shown on hover: time, name, bytes (unescaped)
};

struct PageTrack {
    int run = 0;
    std::string runHeading;
    std::string port;
    TraceClock clock;
    double firstMs = 0;
    double lastMs = 0;
    std::vector<PageMark> marks;
    std::size_t marksLeftOut = 0;
};

PageMark MarkOf(const TimelineItem& item, const TraceClock& clock);
std::string RenderPage(const std::string& traceName, const std::vector<PageTrack>& tracks,
                       const PageLeftOut& leftOut, const std::vector<std::string>& otherLines);
