// The viewer's words: the name of each message, line event and figure, and
// the messages of the command line. The controller's reports are named by the
// project's own report texts (report_texts.h), as the console's log shows
// them; the viewer's own words are English.
#pragma once

#include "lane_verdict.h"
#include "trace_reader.h"
#include "trace_summary.h"
#include "trace_timeline.h"

#include <string>
#include <string_view>

namespace trace_texts {

// "poll", "grant entry", "\"GA\" block 3 head", ...
std::string SentName(const TimelineItem& item);
// A run with no end record.
std::string RunCutOff();
// A question's kind counted in the summary: "poll (TUR)", "block head (GA)".
std::string QuestionKindName(SentKind kind);
// The controller's report in the console's words, or the boot loader's answer.
std::string ReceivedName(const TimelineItem& item);
// The report's wire text: "NIKET", "OPE1", "POS1", "SPM", "OW".
std::string ReceivedCode(const TimelineItem& item);
// The boot loader's answer: "head taken", "block 3 confirmed", ...
std::string LoaderAnswerName(LoaderAnswer answer, int confirmed);
std::string LoaderAnswerCode(LoaderAnswer answer);
// A report kind counted in the summary.
std::string ReportKindName(const ReportKind& kind);
// The line event: its words as the trace has them; unknown ones as a note.
std::string LineEventName(const TimelineItem& item);
bool IsFault(LineEventKind kind);
std::string LoadingEnd(const LoadingFigures& loading);

// "41 4B **": a masked byte as "**".
std::string Hex(const std::string& bytes, const std::vector<bool>& masked);
// Printable ASCII, "." for the rest, "*" for a masked byte.
std::string Ascii(const std::string& bytes, const std::vector<bool>& masked);
// Text from the trace for a terminal: C0 and C1 control characters (escape
// sequences included) and bytes that are not UTF-8 become '?'; the rest
// stays as it is.
std::string Printable(std::string_view text);
// Milliseconds as "8 ms" below a second, else "2.345 s".
std::string Duration(double ms);

// The line shown for an item, after its time and port.
std::string ItemLine(const TimelineItem& item);

std::string ReadError(const std::string& path, const TraceReadError& error);
std::string NotARecord(int line);
// stream ("stdout", "stderr") could not be written; why: the system's words.
std::string OutputLost(std::string_view stream, std::string_view why);

// A lane's verdict: "loaded 64 of 64", "block 20 refused (data)", "boot
// loader silent after block 15", "version 1.0, expected 2.0", "line lost",
// "3 questions without answer"; the findings joined by "; ".
std::string LaneFindingText(const LaneFinding& finding);
std::string LaneVerdictText(const std::vector<LaneFinding>& findings);

// The page's own words.
inline constexpr std::string_view kPageSent = "sent";
inline constexpr std::string_view kPageReceived = "received";
inline constexpr std::string_view kPageRefused = "block refused";
inline constexpr std::string_view kPageUnrecognised = "bytes in no message";
inline constexpr std::string_view kPageLineEvent = "line event";
inline constexpr std::string_view kPageFault = "line fault";
inline constexpr std::string_view kPageSilence = "silence over 1 s";
inline constexpr std::string_view kPageNoAnswer = "no answer";
inline constexpr std::string_view kPageWrongVersion = "wrong version";
inline constexpr std::string_view kPageProgramKind = "program record";
inline constexpr std::string_view kPageFolded = "quiet on every port, drawn narrow";
inline constexpr std::string_view kPageHint =
    "Each lane starts with its verdict; all lanes of a run share one time axis. Click a mark or a row to "
    "select it in both. Drag across the lanes to zoom into a stretch of time. Keys: Tab to a lane or the "
    "table, arrows move, Enter selects, + zooms in around the selection, - goes back.";
inline constexpr std::string_view kPagePort = "port ";
inline constexpr std::string_view kPageNoPort = "no port in this trace";
inline constexpr std::string_view kPageBytesInAll = " bytes in all";
inline constexpr std::string_view kPageLeftOut = " more marks left out of this page";
inline constexpr std::string_view kPageZoomIn = "zoom in (+)";
inline constexpr std::string_view kPageZoomBack = "back (-)";
inline constexpr std::string_view kPageWholeRun = "whole run";
inline constexpr std::string_view kPageTableHeading = "What happened, as turnstile-trace show tells it";
inline constexpr std::string_view kPageFilterPort = "port";
inline constexpr std::string_view kPageFilterKind = "kind";
inline constexpr std::string_view kPageSearch = "search";
inline constexpr std::string_view kPageAny = "any";
inline constexpr std::string_view kPageTime = "time";
inline constexpr std::string_view kPageWhat = "what";
inline constexpr std::string_view kPageProgram = "(program)";
inline constexpr std::string_view kPageRowsShown = "rows shown: ";
inline constexpr std::string_view kPageSelected = "selected: ";
// "N more port timelines (M marks) left out of this page: --run and --port choose".
std::string TracksLeftOut(std::size_t tracks, std::size_t marks);
// Why -o PAGE is refused.
inline constexpr std::string_view kPageNotRegular = "not a regular file; the page is not written there";
inline constexpr std::string_view kPageIsTrace = "is the trace itself; the page would overwrite it";

inline constexpr std::string_view kUsage =
    "usage: turnstile-trace show FILE [--port P] [--run N] [--from T] [--to T]\n"
    "       turnstile-trace summary FILE [--port P] [--run N]\n"
    "       turnstile-trace html FILE -o PAGE [--port P] [--run N] [--from T] [--to T]\n"
    "\n"
    "Shows a byte trace of turnstile-console or turnstile-cli as what it means:\n"
    "the bytes joined into the link's and the boot loader's messages.\n"
    "\n"
    "  show     a timeline: each message with its time, each answer with the\n"
    "           time it took, silences over a second and line events marked\n"
    "  summary  per port and run: duration, bytes each way, reports by kind,\n"
    "           cards and grants, loadings and how they ended, faults, the\n"
    "           longest silence\n"
    "  html     one self-contained page: each run's ports as lanes on one time\n"
    "           axis, each lane led by its verdict; show's lines as a table that\n"
    "           filters by port and kind and searches as one types\n"
    "\n"
    "  --port P   only the port P (its name as the trace has it)\n"
    "  --run N    only run N (each program start is a run; from 1)\n"
    "  --from T, --to T\n"
    "             only what happened from/to T: a time of day HH:MM:SS[.mmm]\n"
    "             (where the run's start has one) or seconds since the run\n"
    "             started (12.5)\n"
    "  -o, --output PAGE   the page html writes\n"
    "  -h, --help     this text\n"
    "  --version      the version\n"
    "\n"
    "Exit status: 0 done, 1 the trace or the page could not be read or written,\n"
    "2 a wrong command line, 3 stdout or stderr could not be written (the\n"
    "result is lost; said on the other one).\n";

} // namespace trace_texts
