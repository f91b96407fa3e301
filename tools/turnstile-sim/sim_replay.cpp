/*
 * Turns one run and one port of a byte trace into a ReplayScript, then plays the controller's side
 * of it against the bytes a program sends. LoadReplayScript reads the trace twice. The first pass
 * only indexes runs and ports so the choice can be checked. The second pass hands each record to
 * ScriptBuilder, which keeps only the chosen port's records. SimReplay then checks each fed byte
 * against the expected text and releases a step once its preceding program bytes have all come and
 * its delay has passed. Feed, NextDueMs and TakeDue share the ready time and the step index, and
 * the end of the replay is reported once, from whichever of Feed or TakeDue sees it first.
 */
#include "sim_replay.h"

#include "trace_events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {
// Past this many, differences are only counted; the summary has them all.
constexpr int kDifferencesTold = 20;

// Gives two uppercase hex digits; four chars hold the two digits and the terminator.
std::string hexByte(unsigned char b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}
} // namespace

int ReplayScript::ExpectedLine(std::size_t byte) const {
    // The last record that begins at or before the byte.
    const auto after = std::upper_bound(sentRecords.begin(), sentRecords.end(), byte,
                                        [](std::size_t b, const auto& r) { return b < r.first; });
    return after == sentRecords.begin() ? 0 : std::prev(after)->second;
}

namespace {
// The ports of a run that carry the line's bytes: the program's own records
// (no port) are none of them.
std::vector<const TracePortCount*> LinePorts(const TraceRun& run) {
    // The pointers point into run.ports and stay valid only while that run does.
    std::vector<const TracePortCount*> ports;
    for (const TracePortCount& p : run.ports)
        if (!p.port.empty()) ports.push_back(&p);
    return ports;
}

std::string PortNames(const std::vector<const TracePortCount*>& ports) {
    std::string names;
    for (const TracePortCount* p : ports) names += (names.empty() ? "" : ", ") + p->port;
    return names;
}

// Takes one port's records of one run into a script, within the bounds.
class ScriptBuilder {
public:
    // Take is meant to be called for every record of the second reading pass; returning false ends
    // the reading after the reader has been stopped with a fault.
    ScriptBuilder(ReplayScript& script, int run, std::string port, TraceKeepLimits keep)
        : script_(script), run_(run), port_(std::move(port)), keep_(keep) {}

    bool Take(TraceReader& reader, const TraceRecord& r, int line, int run) {
        // Records of other runs or ports are passed over, but reading goes on.
        if (run != run_ || r.port != port_) return true;
        const bool lost = r.direction == TraceDirection::Event && TraceEventKindOf(r.event) == TraceEventKind::Lost;
        // Events other than a lost line are ignored entirely: they count toward no limit and move
        // no delay base.
        if (r.direction == TraceDirection::Event && !lost) return true;
        // The counter is raised before the check, so keep_.records is the most records allowed.
        // With a limit of 2, the third record stops the reading.
        if (++records_ > keep_.records) {
            reader.Stop(TraceReadFault::TooManyRecords, line, keep_.records);
            return false;
        }
        bytes_ += r.bytes.size();
        if (bytes_ > keep_.bytes) {
            reader.Stop(TraceReadFault::TooManyBytes, line, keep_.bytes);
            return false;
        }
        // The delay is measured from the previous counted record of this port, whether sent or
        // received, and is clamped to 0 if the time goes backwards. The first record has no delay.
        // Example: a sent record at 100 ms followed by a received one at 130 ms gives 30.
        const double delay = previousMs_ ? std::max(0.0, r.ms - *previousMs_) : 0.0;
        previousMs_ = r.ms;
        if (r.direction == TraceDirection::Sent) {
            // Bytes past the end of masked are treated as unmasked, so they must match exactly.
            script_.sentRecords.emplace_back(script_.expected.size(), line);
            script_.expected += r.bytes;
            for (std::size_t i = 0; i < r.bytes.size(); ++i)
                script_.anyByte.push_back(i < r.masked.size() && r.masked[i]);
            return true;
        }
        ReplayStep step;
        step.kind = lost ? SimAction::Kind::DropLine : SimAction::Kind::Send;
        // afterBytes is the program's byte count so far, so the step waits for everything the
        // program sent before it in the trace. A lost line becomes a DropLine step that keeps its
        // bytes.
        step.afterBytes = script_.expected.size();
        step.delayMs = delay;
        step.bytes = r.bytes;
        step.traceLine = line;
        script_.steps.push_back(std::move(step));
        return true;
    }

private:
    ReplayScript& script_;
    int run_;
    std::string port_;
    TraceKeepLimits keep_;
    std::size_t records_ = 0;
    std::size_t bytes_ = 0;
    std::optional<double> previousMs_; // the record before, of those that count
};
} // namespace

// The script is cleared first, so nothing from an earlier load mixes in. The return value of read
// is ignored; faults are taken from each reader's Error(). The index reader lives in its own scope
// and is gone before the second pass.
ReplayLoad LoadReplayScript(const std::function<bool(TraceReader&)>& read, const ReplayChoice& choice,
                            ReplayScript& script, TraceKeepLimits keep, TraceReadLimits limits) {
    script = {};
    ReplayLoad load;
    {
        TraceReader index(limits);
        read(index);
        load.read = index.Error();
        load.runs = index.Runs();
    }
    if (!load.Ok()) return load;
    if (load.runs.empty()) {
        load.choice = ReplayChoiceFault::NoBytes;
        return load;
    }
    // Runs are looked up by number minus one, so only numbers from 1 to the run count are
    // accepted.
    load.run = choice.run.value_or(load.runs.back().number);
    if (load.run < 1 || load.run > static_cast<int>(load.runs.size())) {
        load.choice = ReplayChoiceFault::NoSuchRun;
        return load;
    }
    const TraceRun& run = load.runs[static_cast<std::size_t>(load.run - 1)];
    const std::vector<const TracePortCount*> ports = LinePorts(run);
    const TracePortCount* chosen = nullptr;
    // A named port that is absent is NoSuchPort, unless the run has no line ports at all, which is
    // NoBytes. With no port named, exactly one line port is needed; several give PortNeeded.
    if (choice.port) {
        for (const TracePortCount* p : ports)
            if (p->port == *choice.port) chosen = p;
        if (!chosen) {
            load.choice = ports.empty() ? ReplayChoiceFault::NoBytes : ReplayChoiceFault::NoSuchPort;
            return load;
        }
    } else if (ports.size() == 1) {
        chosen = ports.front();
    } else {
        load.choice = ports.empty() ? ReplayChoiceFault::NoBytes : ReplayChoiceFault::PortNeeded;
        return load;
    }

    script.runsInFile = static_cast<int>(load.runs.size());
    script.run = load.run;
    script.port = chosen->port;
    // The second pass uses a fresh reader. The callback hands that reader to the builder so Take
    // can stop it when a keep limit is passed.
    TraceReader reader(limits);
    ScriptBuilder builder(script, load.run, chosen->port, keep);
    reader.onRecord = [&](const TraceRecord& r, int line, int runNumber) {
        return builder.Take(reader, r, line, runNumber);
    };
    read(reader);
    load.read = reader.Error();
    // A port whose only records were ignored events still ends with NoBytes, even though the index
    // counted records for it.
    if (load.Ok() && script.steps.empty() && script.expected.empty()) load.choice = ReplayChoiceFault::NoBytes;
    return load;
}

// Uses the default keep and read limits.
ReplayLoad LoadReplayScriptFile(const std::string& path, const ReplayChoice& choice, ReplayScript& script) {
    return LoadReplayScript([&](TraceReader& reader) { return ReadTraceFile(path, reader); }, choice, script);
}

// Read faults take precedence: every read fault except None returns its own text, and choice
// faults are worded only when the read went well.
std::string ReplayLoadText(const ReplayLoad& load) {
    const TraceReadError& e = load.read;
    const std::string line = "line " + std::to_string(e.line);
    const std::string limit = std::to_string(e.limit);
    switch (e.fault) {
    case TraceReadFault::None: break;
    case TraceReadFault::NotARecord: return line + " is not a trace record";
    case TraceReadFault::LineTooLong: return line + " is longer than " + limit + " bytes: not a trace record";
    case TraceReadFault::TimeTooLate:
        return line + ": the time is past " + limit + " ms after the program's start: not a trace record";
    case TraceReadFault::TooManyRuns: return line + ": more than " + limit + " runs in one file";
    case TraceReadFault::TooManyPorts: return line + ": more than " + limit + " ports in one run";
    case TraceReadFault::TooManyLines: return "more than " + limit + " lines";
    case TraceReadFault::TooManyRecords:
        return line + ": the port holds more than " + limit + " records, more than a replay keeps";
    case TraceReadFault::TooManyBytes:
        return line + ": the port holds more than " + limit + " bytes, more than a replay keeps";
    case TraceReadFault::NotARegularFile: return "not a regular file (a folder, a FIFO or a device)";
    case TraceReadFault::CannotOpen: return "cannot read the trace: " + e.detail;
    case TraceReadFault::ReadFailed: return "reading the trace failed: " + e.detail;
    }
    const std::string runs = std::to_string(load.runs.size());
    switch (load.choice) {
    case ReplayChoiceFault::None: return {};
    case ReplayChoiceFault::NoSuchRun:
        // Example: run 5 asked of a three-run trace reads "there is no run 5: the trace holds runs
        // 1 to 3".
        return "there is no run " + std::to_string(load.run) + ": the trace holds " +
               (load.runs.size() == 1 ? "run 1 only" : "runs 1 to " + runs);
    case ReplayChoiceFault::NoSuchPort:
    case ReplayChoiceFault::PortNeeded: {
        // These two faults are set only after the run number was checked, so the index is in
        // range.
        const auto ports = LinePorts(load.runs[static_cast<std::size_t>(load.run - 1)]);
        const std::string run = "run " + std::to_string(load.run);
        if (load.choice == ReplayChoiceFault::NoSuchPort)
            return run + " has no such port; its ports: " + PortNames(ports);
        return run + " holds " + std::to_string(ports.size()) + " ports (" + PortNames(ports) +
               "): choose one with --replay-port NAME";
    }
    case ReplayChoiceFault::NoBytes: return "the trace holds no bytes";
    }
    return {};
}

// One line per run, then one indented line per port; the program's own records, which have no port
// name, show as "(the program)".
std::vector<std::string> ReplayListLines(const std::vector<TraceRun>& runs) {
    std::vector<std::string> lines;
    for (const TraceRun& run : runs) {
        lines.push_back("run " + std::to_string(run.number) + " (trace line " + std::to_string(run.firstLine) +
                        "): " + std::to_string(run.records) + " records, " +
                        (run.started.empty() ? std::string("its start is not in the file")
                                             : "started " + run.started));
        for (const TracePortCount& p : run.ports)
            lines.push_back("  " + (p.port.empty() ? std::string("(the program)") : p.port) + ": " +
                            std::to_string(p.Records()) + " records, " + std::to_string(p.sent) +
                            " sent, " + std::to_string(p.received) + " received, " +
                            std::to_string(p.events) + " events");
    }
    return lines;
}

std::string ReadReplayScript(std::string_view traceText, ReplayScript& script) {
    const ReplayLoad load = LoadReplayScript(
        [&](TraceReader& reader) { return reader.Feed(traceText) && reader.Finish(); }, {}, script);
    return ReplayLoadText(load);
}

SimReplay::SimReplay(ReplayScript script, bool fast) : script_(std::move(script)), fast_(fast) {
    // A first step that needs no program bytes is ready at time 0, so its delay counts from that
    // clock's zero.
    if (!script_.steps.empty() && script_.steps.front().afterBytes == 0) readyMs_ = 0;
}

void SimReplay::Report(const std::string& text) const {
    if (onReport) onReport(text);
}

void SimReplay::Feed(std::string_view bytes, std::int64_t nowMs) {
    // The mask tells which fed bytes are key bytes, so a differing key byte is printed as "**".
    const std::vector<bool> hidden = keyMask_.Feed(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto got = static_cast<unsigned char>(bytes[i]);
        const bool isKey = i < hidden.size() && hidden[i];
        const std::size_t pos = received_++;
        // Bytes past the trace are counted in extra_, and only the first of them is reported.
        if (pos >= script_.expected.size()) {
            if (extra_++ == 0)
                Report("replay: the program sent more than the trace, from byte " + std::to_string(pos + 1));
            continue;
        }
        const auto want = static_cast<unsigned char>(script_.expected[pos]);
        // A masked expected byte matches any byte it is compared with.
        if (script_.anyByte[pos] || got == want) continue;
        ++differing_;
        // Every difference is counted, but only the first kDifferencesTold are reported, and the
        // last of those carries the note that later ones are only counted.
        if (++reportedDifferences_ > kDifferencesTold) continue;
        Report("replay: byte " + std::to_string(pos + 1) + " (trace line " +
               std::to_string(script_.ExpectedLine(pos)) + ") differs: the trace has " + hexByte(want) +
               ", the program sent " + (isKey ? std::string("**") : hexByte(got)) +
               (reportedDifferences_ == kDifferencesTold ? "; further differences are only counted" : ""));
    }
    // Readiness is stamped only once per step, at the later of now and the previous answer's time.
    // Example: previous answer at 1000, last needed byte at 1200, delay 50: the step is due at
    // 1250.
    if (!readyMs_ && next_ < script_.steps.size() && received_ >= script_.steps[next_].afterBytes)
        readyMs_ = std::max(nowMs, lastStepMs_);
    ReportFinishedOnce();
}

std::optional<std::int64_t> SimReplay::NextDueMs() const {
    if (!readyMs_ || next_ >= script_.steps.size()) return std::nullopt;
    // fast drops the trace delay. The delay is rounded to whole ms, so a ready time of 1200 with
    // 12.6 ms gives 1213.
    const double delay = fast_ ? 0.0 : script_.steps[next_].delayMs;
    return *readyMs_ + static_cast<std::int64_t>(std::llround(delay));
}

std::vector<SimAction> SimReplay::TakeDue(std::int64_t nowMs) {
    std::vector<SimAction> due;
    // Drains every step due by nowMs. Each answer is stamped with its scheduled time, not nowMs,
    // and the next step's readiness chains from that time. Example: two steps with delays 10 and
    // 20, both ready at 0, taken at 100, get due times 10 and 30.
    for (auto at = NextDueMs(); at && *at <= nowMs; at = NextDueMs()) {
        const ReplayStep& step = script_.steps[next_++];
        SimAction action;
        action.kind = step.kind;
        action.dueMs = *at;
        action.bytes = step.bytes;
        due.push_back(std::move(action));
        lastStepMs_ = *at;
        readyMs_.reset();
        if (next_ < script_.steps.size() && received_ >= script_.steps[next_].afterBytes)
            readyMs_ = lastStepMs_;
    }
    if (!due.empty()) ReportFinishedOnce();
    return due;
}

bool SimReplay::Finished() const {
    return next_ >= script_.steps.size() && received_ >= script_.expected.size();
}

void SimReplay::ReportFinishedOnce() {
    // Feed and TakeDue both call this; finishedTold_ keeps the report to one.
    if (finishedTold_ || !Finished()) return;
    finishedTold_ = true;
    Report("replay: finished; " + Summary());
}

std::string SimReplay::Summary() const {
    // Compared bytes stop at the trace's length; bytes beyond it appear only in the extra count.
    const std::size_t compared = std::min(received_, script_.expected.size());
    return std::to_string(next_) + " of " + std::to_string(script_.steps.size()) +
           " answers sent; " + std::to_string(compared) + " of " +
           std::to_string(script_.expected.size()) + " bytes of the program compared, " +
           std::to_string(differing_) + " differ, " + std::to_string(extra_) + " more than the trace" +
           (differing_ == 0 && extra_ == 0 && Finished() ? "; the program sent what the trace holds" : "");
}
