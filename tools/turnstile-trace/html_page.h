// The page of the html command: one self-contained HTML document (inline CSS
// and script, no request to anything outside it). Each run is a set of lanes,
// a port each, on one time axis shared by the run's lanes; each lane starts
// with its verdict. Under the lanes, show's lines as a table that filters by
// port and kind and searches as one types; a mark and its row select each
// other. Everything from the trace is escaped here; the page's own words are
// in trace_texts.
#pragma once

#include "lane_verdict.h"
#include "trace_clock.h"
#include "trace_timeline.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// &, <, >, " and ' as entities; bytes that are not UTF-8 and control
// characters (but the line end) as U+FFFD.
std::string HtmlEscape(std::string_view text);
// HtmlEscape for an element's text, with each stretch of Cyrillic words in
// <span lang="ru">: the page's own words are English, the controller's
// reports Russian.
std::string HtmlText(std::string_view text);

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
    enum class Style { Sent, Received, Refused, Unrecognised, LineEvent, Fault, Silence, NoAnswer, WrongVersion };
    Style style = Style::Sent;
    double firstMs = 0;
    double ms = 0;
    std::string time;  // time of day of ms
    std::string line;  // show's line for it
    std::string bytes; // the first bytes as hex and as text; may be empty
    std::size_t order = 0; // its place among the table's rows
};

// A record of the program itself (its version, command line, image, end): a
// row of the table with no mark.
struct PageProgramLine {
    int run = 0;
    std::string time;
    std::string line;
    std::size_t order = 0;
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
    std::vector<LaneFinding> verdict;
};

// expectedVersion: the run's, when it asked for one; the answer that differs
// is drawn as a failure.
PageMark MarkOf(const TimelineItem& item, const TraceClock& clock, const std::optional<std::string>& expectedVersion);
// tracks: the tracks of one run next to each other, runs in order.
std::string RenderPage(const std::string& traceName, const std::vector<PageTrack>& tracks,
                       const std::vector<PageProgramLine>& programLines, const PageLeftOut& leftOut,
                       const std::vector<std::string>& otherLines);
