// html: the trace as a page, one timeline per port of each run.
#include "html_page.h"
#include "trace_commands.h"
#include "trace_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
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
    // Each (run, port) finds its track at once: a trace of many short runs
    // has as many tracks as records.
    std::map<std::pair<int, std::string>, std::size_t> trackOf;
    PageLeftOut leftOut;
    std::vector<std::string> otherLines;
    std::size_t marks = 0;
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
        return &t;
    };
    view.onRun = [&](const RunInfo& run) {
        from = -1;
        to = 1e300;
        boundsOk = true;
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
        if (port.empty() || !boundsOk || item.ms < from || item.firstMs > to) return;
        PageTrack* drawn = track(run, port);
        if (!drawn) {
            ++leftOut.marks;
            return;
        }
        PageTrack& t = *drawn;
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
        t.marks.push_back(MarkOf(item, run.clock));
    };
    view.onOtherLine = [&](const RunInfo&, int line, std::string_view text) {
        if (otherLines.size() < 1000) otherLines.push_back(trace_texts::NotARecord(line) + " " + std::string(text));
    };
    const bool ok = view.Read(options.file);
    if (!ok) otherLines.push_back(trace_texts::ReadError(options.file, view.Error()));

    const std::string page = RenderPage(options.file, tracks, leftOut, otherLines);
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
