// html: the trace as a page, one timeline per port of each run.
#include "html_page.h"
#include "trace_commands.h"
#include "trace_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

int RunHtml(const TraceOptions& options, std::ostream&, std::ostream& err) {
    TraceView view(options.filter);
    std::vector<PageTrack> tracks;
    std::vector<std::string> otherLines;
    std::size_t marks = 0;
    double from = -1, to = 1e300;
    bool boundsOk = true;

    const auto track = [&](const RunInfo& run, const std::string& port) -> PageTrack& {
        for (PageTrack& t : tracks)
            if (t.run == run.number && t.port == port) return t;
        PageTrack& t = tracks.emplace_back();
        t.run = run.number;
        t.runHeading = RunHeading(run);
        t.port = port;
        t.clock = run.clock;
        return t;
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
        PageTrack& t = track(run, port);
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

    const std::string page = RenderPage(options.file, tracks, otherLines);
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
