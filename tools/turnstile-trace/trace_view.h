// Reads a trace file through the shared reader and hands each port of each
// run its timeline: one TraceTimeline per port, fed that port's records in
// file order. Runs and ports the caller did not ask for are skipped; the
// program's own records other than the start, and lines that are not records
// (headers of another version), are handed on as they stand.
#pragma once

#include "trace_clock.h"
#include "trace_reader.h"
#include "trace_timeline.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ViewFilter {
    std::optional<std::string> port;
    std::optional<int> run;
};

struct RunInfo {
    int number = 0;
    std::string started; // the words after "trace started"; empty for a run cut at its head
    TraceClock clock;
    // The words of its end record ("program ended", "program ended (signal
    // SIGTERM)"); empty when the run has none: it was cut off (killed,
    // crashed, the power gone) or written by a program that wrote no end.
    std::string ended;
};

struct PortEnd {
    std::string port;
    double longestGapMs = 0;
    double longestGapAtMs = 0;
};

class TraceView {
public:
    // Bytes of a line that is not a record that are handed on.
    static constexpr std::size_t kOtherLineShown = 200;

    explicit TraceView(ViewFilter filter) : filter_(std::move(filter)) {}

    std::function<void(const RunInfo&)> onRun;
    // port is empty for the program's own records.
    std::function<void(const RunInfo&, const std::string& port, const TimelineItem&)> onItem;
    std::function<void(const RunInfo&, int line, std::string_view text)> onOtherLine;
    // Each event record of the program itself in a run asked for, whatever
    // port was asked for: what the run expected (a version, an image).
    std::function<void(const RunInfo&, const std::string& words)> onProgramEvent;
    // After a run's last record: each of its ports, in order of first record.
    std::function<void(const RunInfo&, const PortEnd&)> onPortEnd;
    // After a run's ports: the run as read to its end.
    std::function<void(const RunInfo&)> onRunEnd;

    // False when the reading stopped on a fault (Error()).
    bool Read(const std::string& path);
    const TraceReadError& Error() const { return reader_.Error(); }
    // After Read: whether the port asked for has a record in the runs asked
    // for (true when no port was asked), and the ports the trace has, in
    // order of first record.
    bool PortFound() const { return !filter_.port || portFound_; }
    const std::vector<std::string>& TracePorts() const { return tracePorts_; }

private:
    void EndRun();
    bool Wanted(int run) const { return !filter_.run || *filter_.run == run; }

    ViewFilter filter_;
    TraceReader reader_;
    std::optional<RunInfo> run_;
    struct Port {
        std::string name;
        std::unique_ptr<TraceTimeline> timeline;
    };
    std::vector<Port> ports_;
    std::vector<std::string> tracePorts_;
    double runLastMs_ = 0; // the current run's last record, any port
    bool portFound_ = false;
};
