// summary: the figures of each port of each run.
#include "trace_commands.h"
#include "trace_summary.h"
#include "trace_texts.h"

#include <map>
#include <memory>
#include <ostream>

namespace {
void Print(std::ostream& out, const RunInfo& run, const PortFigures& f, const PortEnd& end) {
    using namespace trace_texts;
    const TraceClock& c = run.clock;
    out << "port " << Printable(f.port) << '\n';
    // The span runs from the port's earliest item start to its latest item end, both printed on
    // the run's clock.
    out << "  duration: " << Duration(f.lastMs - f.firstMs) << ", " << c.TimeOfDay(f.firstMs) << " to "
        << c.TimeOfDay(f.lastMs) << '\n';
    out << "  bytes: " << f.bytesSent << " sent, " << f.bytesReceived << " received; messages sent: "
        << f.messagesSent << '\n';
    if (f.reports.empty()) {
        out << "  reports: none\n";
    } else {
        out << "  reports:\n";
        for (const auto& [kind, count] : f.reports) out << "    " << ReportKindName(kind) << ": " << count << '\n';
    }
    if (!f.loaderAnswers.empty()) {
        out << "  boot loader answers:";
        // The separator starts as one space and becomes ", " after the first pair, so the pairs
        // read on one line.
        const char* separator = " ";
        for (const auto& [answer, count] : f.loaderAnswers) {
            out << separator << LoaderAnswerCode(answer) << ' ' << count;
            separator = ", ";
        }
        out << '\n';
    }
    out << "  questions with no answer:";
    if (f.unanswered.empty()) out << " none";
    const char* between = " ";
    for (const auto& [kind, count] : f.unanswered) {
        out << between << QuestionKindName(kind) << ' ' << count;
        between = ", ";
    }
    out << '\n';
    out << "  cards: " << f.cards << ", grants: " << f.grants << '\n';
    out << "  loadings: " << f.loadings.size() << '\n';
    for (const LoadingFigures& l : f.loadings)
        out << "    " << c.TimeOfDay(l.startMs) << " to " << c.TimeOfDay(l.endMs) << ": " << LoadingEnd(l) << '\n';
    out << "  boot loader refusals: " << f.refusals << '\n';
    out << "  line faults: " << f.faults.size() << '\n';
    for (const TimelineItem& fault : f.faults) out << "    " << c.TimeOfDay(fault.ms) << ' ' << Printable(fault.words) << '\n';
    out << "  bytes received in no message: " << f.unrecognisedBytes << '\n';
    // The longest silence comes from the view's PortEnd, not from the builder's own silence
    // figures. Its start is printed only when there was a silence.
    out << "  longest silence: " << Duration(end.longestGapMs);
    if (end.longestGapMs > 0) out << " from " << c.TimeOfDay(end.longestGapAtMs);
    out << '\n';
}
} // namespace

int RunSummary(const TraceOptions& options, std::ostream& out, std::ostream& err) {
    TraceView view(options.filter);
    std::map<std::string, std::unique_ptr<SummaryBuilder>> builders;
    int otherLines = 0;
    view.onRun = [&](const RunInfo& run) {
        out << "== " << RunHeading(run) << '\n';
        // Builders belong to one run. Clearing them at each heading keeps one run's figures out of
        // the next and drops any builder whose port never ended.
        builders.clear();
    };
    view.onItem = [&](const RunInfo& run, const std::string& port, const TimelineItem& item) {
        // Items of the program itself (empty port) get no port figures.
        if (port.empty()) return;
        auto& b = builders[port];
        // A builder is made on a port's first item, so a port with no item passing the filter
        // prints nothing at its end.
        if (!b) b = std::make_unique<SummaryBuilder>(port, run.number);
        b->Take(item);
    };
    view.onOtherLine = [&](const RunInfo&, int, std::string_view) { ++otherLines; };
    view.onPortEnd = [&](const RunInfo& run, const PortEnd& end) {
        auto it = builders.find(end.port);
        if (it == builders.end()) return;
        // Finish moves the figures out, so the builder is erased right after printing.
        Print(out, run, it->second->Finish(), end);
        builders.erase(it);
    };
    view.onRunEnd = [&](const RunInfo& run) {
        // Empty ended words mean the run had no end record, and it is reported as cut off.
        if (run.ended.empty())
            out << "run " << run.number << " " << trace_texts::RunCutOff() << '\n';
        else
            out << "run " << run.number << " ended: " << trace_texts::Printable(run.ended) << '\n';
    };
    const bool ok = view.Read(options.file);
    // The count of non-record lines is printed even when the read failed, ahead of the error.
    if (otherLines > 0) out << "lines that are not trace records: " << otherLines << '\n';
    if (!ok) {
        err << "turnstile-trace: " << trace_texts::ReadError(options.file, view.Error()) << '\n';
        return 1;
    }
    if (ComplainOfMissingPort(view, options, err)) return 1;
    return 0;
}
