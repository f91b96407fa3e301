// html: the trace as a page, one timeline per port of each run.
#include "html_page.h"
#include "lane_verdict.h"
#include "trace_commands.h"
#include "trace_summary.h"
#include "trace_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <utility>

namespace {

// The page goes only where a page belongs: a FIFO would block the run for
// ever, a device takes it nowhere, and the trace itself (under any name)
// would be lost under it. Empty when the page may be written there.
std::string RefusedOutput(const std::string& trace, const std::string& page) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(page, ec);
    if (!fs::exists(status)) return {};
    if (!fs::is_regular_file(status)) return std::string(trace_texts::kPageNotRegular);
    if (fs::equivalent(trace, page, ec)) return std::string(trace_texts::kPageIsTrace);
    return {};
}

} // namespace

int RunHtml(const TraceOptions& options, std::ostream&, std::ostream& err) {
    if (const std::string why = RefusedOutput(options.file, options.output); !why.empty()) {
        err << "turnstile-trace: " << trace_texts::Printable(options.output) << ": " << why << '\n';
        return 2;
    }
    TraceView view(options.filter);
    std::vector<PageTrack> tracks;
    // Each drawn track's figures, for its verdict.
    std::vector<std::unique_ptr<SummaryBuilder>> figures;
    // Each (run, port) finds its track at once: a trace of many short runs
    // has as many tracks as records.
    std::map<std::pair<int, std::string>, std::size_t> trackOf;
    std::map<int, std::optional<std::string>> expectedOf; // run: its expected version
    std::optional<std::string> expected;
    std::vector<PageProgramLine> programLines;
    PageLeftOut leftOut;
    std::vector<std::string> otherLines;
    std::size_t marks = 0; // marks and program lines: the rows of the page
    std::size_t order = 0;
    double from = -1, to = 1e300;
    bool boundsOk = true;

    const auto track = [&](const RunInfo& run, const std::string& port) -> PageTrack* {
        const auto [it, added] = trackOf.try_emplace({run.number, port}, tracks.size());
        if (!added) return it->second < tracks.size() ? &tracks[it->second] : nullptr;
        if (tracks.size() >= kMaxPageTracks) {
            it->second = kMaxPageTracks; // counted, not drawn
            ++leftOut.tracks;
            return nullptr;
        }
        PageTrack& t = tracks.emplace_back();
        t.run = run.number;
        t.runHeading = RunHeading(run);
        t.port = port;
        t.clock = run.clock;
        figures.push_back(std::make_unique<SummaryBuilder>(port, run.number));
        return &t;
    };
    view.onRun = [&](const RunInfo& run) {
        from = -1;
        to = 1e300;
        boundsOk = true;
        expected.reset();
        if (options.from) {
            const auto b = run.clock.Bound(*options.from);
            boundsOk = boundsOk && b;
            if (b) from = *b;
        }
        if (options.to) {
            const auto b = run.clock.Bound(*options.to);
            boundsOk = boundsOk && b;
            if (b) to = *b;
        }
    };
    view.onItem = [&](const RunInfo& run, const std::string& port, const TimelineItem& item) {
        if (port.empty()) {
            // The program's own records are rows of the runs drawn (the
            // heading says the start).
            if (item.lineEvent == LineEventKind::TraceStarted || tracks.size() >= kMaxPageTracks) return;
            if (!boundsOk || item.ms < from || item.firstMs > to || marks >= kMaxPageMarks) return;
            ++marks;
            programLines.push_back({run.number, run.clock.TimeOfDay(item.ms), trace_texts::ItemLine(item), order++});
            return;
        }
        if (!boundsOk || item.ms < from || item.firstMs > to) return;
        PageTrack* drawn = track(run, port);
        if (!drawn) {
            ++leftOut.marks;
            return;
        }
        PageTrack& t = *drawn;
        figures[std::size_t(drawn - tracks.data())]->Take(item);
        if (t.marks.empty() && t.marksLeftOut == 0) {
            t.firstMs = item.firstMs;
            t.lastMs = item.ms;
        }
        t.firstMs = std::min(t.firstMs, item.firstMs);
        t.lastMs = std::max(t.lastMs, item.ms);
        if (marks >= kMaxPageMarks) {
            ++t.marksLeftOut;
            return;
        }
        ++marks;
        t.marks.push_back(MarkOf(item, run.clock, expected));
        t.marks.back().order = order++;
    };
    view.onProgramEvent = [&](const RunInfo& run, const std::string& words) {
        if (auto v = ExpectedVersionOf(words)) expectedOf[run.number] = expected = std::move(v);
    };
    view.onOtherLine = [&](const RunInfo&, int line, std::string_view text) {
        if (otherLines.size() < 1000) otherLines.push_back(trace_texts::NotARecord(line) + " " + std::string(text));
    };
    const bool ok = view.Read(options.file);
    if (!ok) otherLines.push_back(trace_texts::ReadError(options.file, view.Error()));

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto it = expectedOf.find(tracks[i].run);
        tracks[i].verdict = LaneVerdict(figures[i]->Finish(), it == expectedOf.end() ? std::nullopt : it->second);
    }
    const std::string page = RenderPage(options.file, tracks, programLines, leftOut, otherLines);
    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    if (file) file.write(page.data(), std::streamsize(page.size()));
    if (file) file.close();
    if (!file) {
        err << "turnstile-trace: " << trace_texts::Printable(options.output) << ": cannot write the page: "
            << std::strerror(errno) << '\n';
        return 1;
    }
    if (!ok) {
        err << "turnstile-trace: " << trace_texts::ReadError(options.file, view.Error()) << '\n';
        return 1;
    }
    return 0;
}
