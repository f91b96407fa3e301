/*
 * Splits a trace file's records into runs and, within each wanted run, into one TraceTimeline per
 * port, reporting runs, items, port ends and run ends through its callbacks. Read installs two
 * handlers on the shared reader: one for each record, one for each line that is not a record. The
 * record handler closes the previous run through EndRun whenever the run number changes, and Read
 * calls EndRun once more after the file. Ports seen in any run are gathered into TracePorts, while
 * timelines exist only for wanted runs and are dropped at each run's end.
 */
#include "trace_view.h"

#include <algorithm>
#include <memory>
#include <utility>

bool TraceView::Read(const std::string& path) {
    reader_.onRecord = [this](const TraceRecord& record, int line, int run) {
        // A new run number ends the previous run, finishing its timelines, before this record is
        // counted in the new one.
        if (!run_ || run_->number != run) {
            EndRun();
            run_ = RunInfo{};
            run_->number = run;
            if (IsTraceStart(record)) {
                // The start words come from the reader's last run, which the reader has already
                // recorded by the time this start record arrives.
                run_->started = reader_.Runs().back().started;
                run_->clock = TraceClock::FromStart(run_->started, record.ms);
            }
            if (Wanted(run) && onRun) onRun(*run_);
            // Resets the last time so a previous run's later timestamps do not carry into this
            // run's timeline finish.
            runLastMs_ = record.ms;
        }
        // Keeps the latest time over all ports, so an earlier stamp after a later one never moves
        // it back.
        runLastMs_ = std::max(runLastMs_, record.ms);
        if (!record.port.empty() &&
            std::find(tracePorts_.begin(), tracePorts_.end(), record.port) == tracePorts_.end())
            tracePorts_.push_back(record.port);
        // The programs end a run with this record (run_description.h).
        if (record.port.empty() && record.direction == TraceDirection::Event &&
            std::string_view(record.event).substr(0, 13) == "program ended")
            run_->ended = record.event;
        // Everything above runs for every run, so TracePorts and the end words cover the whole
        // file; the rest is only for runs asked for.
        if (!Wanted(run)) return true;
        if (filter_.port && *filter_.port == record.port) portFound_ = true;
        if (record.port.empty() && record.direction == TraceDirection::Event && onProgramEvent)
            onProgramEvent(*run_, record.event);
        if (record.port.empty()) {
            // The program's own records: its start and any words it adds.
            if (filter_.port) return true;
            TimelineItem item;
            item.kind = ItemKind::LineEvent;
            item.ms = item.firstMs = record.ms;
            item.line = line;
            item.words = record.event;
            item.lineEvent = TraceTimeline::ClassifyEvent(record.event);
            if (record.direction != TraceDirection::Event) {
                item.lineEvent = LineEventKind::Other;
                item.words = "bytes with no port";
            }
            if (onItem) onItem(*run_, record.port, item);
            return true;
        }
        if (filter_.port && *filter_.port != record.port) return true;
        Port* port = nullptr;
        for (Port& p : ports_)
            if (p.name == record.port) port = &p;
        if (!port) {
            // The vector may move its Port entries, so the callback captures the port's name by
            // value rather than the entry's address.
            port = &ports_.emplace_back();
            port->name = record.port;
            port->timeline = std::make_unique<TraceTimeline>();
            const std::string name = record.port;
            port->timeline->onItem = [this, name](const TimelineItem& item) {
                if (onItem) onItem(*run_, name, item);
            };
        }
        port->timeline->Feed(record, line);
        return true;
    };
    reader_.onOtherLine = [this](std::string_view text, int line) {
        if (!onOtherLine) return;
        if (run_ && !Wanted(run_->number)) return;
        // Lines before any record count as run 1 when a run is asked for.
        if (!run_ && filter_.run && *filter_.run != 1) return;
        static const RunInfo kNoRun{};
        onOtherLine(run_ ? *run_ : kNoRun, line, text.substr(0, kOtherLineShown));
    };
    const bool ok = ReadTraceFile(path, reader_);
    // The last run has no later run number to end it, so it is ended here.
    EndRun();
    return ok;
}

void TraceView::EndRun() {
    if (!run_) return;
    for (Port& p : ports_) {
        p.timeline->Finish(runLastMs_);
        if (onPortEnd) onPortEnd(*run_, PortEnd{p.name, p.timeline->LongestGapMs(), p.timeline->LongestGapAtMs()});
    }
    ports_.clear();
    // ports_ is only filled for wanted runs, so onPortEnd fires only for them as well.
    if (Wanted(run_->number) && onRunEnd) onRunEnd(*run_);
}
