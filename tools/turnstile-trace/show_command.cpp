// show: one line per message, line event and silence, in file order.
#include "trace_commands.h"
#include "trace_texts.h"

#include <ostream>

// Bounds are checked before any run is read, so this builds a clock that has a wall time. It
// accepts both the time-of-day form and the seconds form, and the answer does not depend on the
// trace.
bool ValidTimeBound(const std::string& text) {
    return TraceClock::FromStart("1970-01-01T00:00:00.000", 0).Bound(text).has_value();
}

std::string RunHeading(const RunInfo& run) {
    std::string out = "run " + std::to_string(run.number) + ": ";
    // An empty start means the run has no trace-started record, so its times are printed as
    // seconds.
    if (run.started.empty()) return out + "cut at its head; times are seconds of the trace";
    return out + "trace started " + trace_texts::Printable(run.started);
}

bool ComplainOfMissingPort(const TraceView& view, const TraceOptions& options, std::ostream& err) {
    // Returns false when the view saw the port. Otherwise it writes one message to err, listing
    // the trace's ports, and returns true so the caller exits 1.
    if (view.PortFound()) return false;
    err << "turnstile-trace: " << trace_texts::Printable(options.file) << ": no records of port "
        << trace_texts::Printable(*options.filter.port) << (options.filter.run ? " in that run" : "") << "; ";
    if (view.TracePorts().empty()) {
        err << "the trace has no port\n";
        return true;
    }
    err << "its ports:";
    for (const std::string& port : view.TracePorts()) err << "\n  " << trace_texts::Printable(port);
    err << '\n';
    return true;
}

namespace {
// The run's bounds in trace milliseconds; false when a time of day is asked of
// a run with no wall time.
bool Bounds(const TraceOptions& options, const RunInfo& run, double& from, double& to) {
    // With no --from or --to, -1 and 1e300 let every item through. A clock-time bound on a run
    // with no wall time fails here.
    from = -1;
    to = 1e300;
    if (options.from) {
        const auto b = run.clock.Bound(*options.from);
        if (!b) return false;
        from = *b;
    }
    if (options.to) {
        const auto b = run.clock.Bound(*options.to);
        if (!b) return false;
        to = *b;
    }
    return true;
}
} // namespace

int RunShow(const TraceOptions& options, std::ostream& out, std::ostream& err) {
    TraceView view(options.filter);
    double from = -1, to = 1e300;
    bool boundsOk = true;
    int unbounded = 0;
    // Each run's heading resets from, to and boundsOk, so one run's window never carries into the
    // next. A run whose bounds cannot be placed prints no items.
    view.onRun = [&](const RunInfo& run) {
        out << "== " << RunHeading(run) << '\n';
        boundsOk = Bounds(options, run, from, to);
        if (!boundsOk) {
            ++unbounded;
            out << "   (no wall time in this run: --from/--to by seconds only)\n";
        }
    };
    view.onItem = [&](const RunInfo& run, const std::string& port, const TimelineItem& item) {
        if (!boundsOk) return;
        // An item spans firstMs to ms and is kept when that span touches the window. With from
        // 5000, an item from 4000 to 6000 is shown.
        if (item.ms < from || item.firstMs > to) return;
        if (port.empty() && item.lineEvent == LineEventKind::TraceStarted) return; // the heading says it
        out << run.clock.TimeOfDay(item.ms) << "  " << (port.empty() ? std::string("(program)") : trace_texts::Printable(port)) << "  "
            << trace_texts::ItemLine(item) << '\n';
    };
    view.onOtherLine = [&](const RunInfo&, int line, std::string_view text) {
        out << trace_texts::NotARecord(line) << ' ' << trace_texts::Ascii(std::string(text), {}) << '\n';
    };
    const bool ok = view.Read(options.file);
    if (!ok) {
        err << "turnstile-trace: " << trace_texts::ReadError(options.file, view.Error()) << '\n';
        return 1;
    }
    if (ComplainOfMissingPort(view, options, err)) return 1;
    return 0;
}
