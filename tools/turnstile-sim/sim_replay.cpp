#include "sim_replay.h"


#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// Past this many, differences are only counted; the summary has them all.
constexpr int kDifferencesTold = 20;

std::string hexByte(unsigned char b) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}
} // namespace

std::string ReadReplayScript(std::string_view traceText, ReplayScript& script) {
    script = {};
    std::vector<std::pair<TraceRecord, int>> run;
    int lineNumber = 0;
    std::size_t at = 0;
    while (at < traceText.size()) {
        std::size_t end = traceText.find('\n', at);
        if (end == std::string_view::npos) end = traceText.size();
        const std::string_view line = traceText.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.empty() || line == "\r") continue;
        auto record = ParseTraceRecord(line);
        if (!record) return "line " + std::to_string(lineNumber) + " is not a trace record";
        if (record->direction == TraceDirection::Event && record->port.empty() &&
            record->event.rfind("trace started", 0) == 0) {
            run.clear();
            ++script.runsInFile;
            continue;
        }
        run.emplace_back(std::move(*record), lineNumber);
    }
    if (script.runsInFile == 0) script.runsInFile = 1;

    std::optional<double> previousMs; // the record before, of those that count
    for (const auto& [r, line] : run) {
        const bool lost = r.direction == TraceDirection::Event && r.event == "line lost";
        if (r.direction == TraceDirection::Event && !lost) continue;
        const double delay = previousMs ? std::max(0.0, r.ms - *previousMs) : 0.0;
        previousMs = r.ms;
        if (r.direction == TraceDirection::Sent) {
            script.expected += r.bytes;
            for (std::size_t i = 0; i < r.bytes.size(); ++i) {
                script.anyByte.push_back(i < r.masked.size() && r.masked[i]);
                script.expectedLine.push_back(line);
            }
            continue;
        }
        ReplayStep step;
        step.kind = lost ? SimAction::Kind::DropLine : SimAction::Kind::Send;
        step.afterBytes = script.expected.size();
        step.delayMs = delay;
        step.bytes = r.bytes;
        step.traceLine = line;
        script.steps.push_back(std::move(step));
    }
    if (script.steps.empty() && script.expected.empty()) return "the trace holds no bytes";
    return {};
}

SimReplay::SimReplay(ReplayScript script, bool fast) : script_(std::move(script)), fast_(fast) {
    if (!script_.steps.empty() && script_.steps.front().afterBytes == 0) readyMs_ = 0;
}

void SimReplay::Report(const std::string& text) const {
    if (onReport) onReport(text);
}

void SimReplay::Feed(std::string_view bytes, std::int64_t nowMs) {
    const std::vector<bool> hidden = keyMask_.Feed(bytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto got = static_cast<unsigned char>(bytes[i]);
        const bool isKey = i < hidden.size() && hidden[i];
        const std::size_t pos = received_++;
        if (pos >= script_.expected.size()) {
            if (extra_++ == 0)
                Report("replay: the program sent more than the trace, from byte " + std::to_string(pos + 1));
            continue;
        }
        const auto want = static_cast<unsigned char>(script_.expected[pos]);
        if (script_.anyByte[pos] || got == want) continue;
        ++differing_;
        if (++reportedDifferences_ > kDifferencesTold) continue;
        Report("replay: byte " + std::to_string(pos + 1) + " (trace line " +
               std::to_string(script_.expectedLine[pos]) + ") differs: the trace has " + hexByte(want) +
               ", the program sent " + (isKey ? std::string("**") : hexByte(got)) +
               (reportedDifferences_ == kDifferencesTold ? "; further differences are only counted" : ""));
    }
    if (!readyMs_ && next_ < script_.steps.size() && received_ >= script_.steps[next_].afterBytes)
        readyMs_ = std::max(nowMs, lastStepMs_);
    ReportFinishedOnce();
}

std::optional<std::int64_t> SimReplay::NextDueMs() const {
    if (!readyMs_ || next_ >= script_.steps.size()) return std::nullopt;
    const double delay = fast_ ? 0.0 : script_.steps[next_].delayMs;
    return *readyMs_ + static_cast<std::int64_t>(std::llround(delay));
}

std::vector<SimAction> SimReplay::TakeDue(std::int64_t nowMs) {
    std::vector<SimAction> due;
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
    if (finishedTold_ || !Finished()) return;
    finishedTold_ = true;
    Report("replay: finished; " + Summary());
}

std::string SimReplay::Summary() const {
    const std::size_t compared = std::min(received_, script_.expected.size());
    return std::to_string(next_) + " of " + std::to_string(script_.steps.size()) +
           " answers sent; " + std::to_string(compared) + " of " +
           std::to_string(script_.expected.size()) + " bytes of the program compared, " +
           std::to_string(differing_) + " differ, " + std::to_string(extra_) + " more than the trace" +
           (differing_ == 0 && extra_ == 0 && Finished() ? "; the program sent what the trace holds" : "");
}
