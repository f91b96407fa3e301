// Plays the controller's side of a byte trace against whatever program
// connects: each answer the controller gave in the trace ("<<") waits for the
// bytes the program sent before it (">>"), then goes out after the delay it
// had in the trace. The program's bytes are compared with the trace's as they
// arrive, and every difference is told. Like SimController it does no I/O and
// never sleeps: fed bytes and time, it queues what is due.
#pragma once

#include "sim_controller.h"
#include "trace_reader.h"
#include "trace_record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ReplayStep {
    SimAction::Kind kind = SimAction::Kind::Send; // Send, or DropLine where the trace lost its line
    std::size_t afterBytes = 0; // the program's bytes that come before it
    double delayMs = 0;         // after those bytes, or the step before, as in the trace
    std::string bytes;
    int traceLine = 0;
};

struct ReplayScript {
    std::string expected;           // everything the program sent, in order
    std::vector<bool> anyByte;      // per expected byte: a masked key byte, which any byte matches
    // Per record the program sent: its first byte in expected, and its trace line.
    std::vector<std::pair<std::size_t, int>> sentRecords;
    std::vector<ReplayStep> steps;
    int runsInFile = 0;
    int run = 0;       // the run played, from 1
    std::string port;  // the port played

    // The trace line of an expected byte.
    int ExpectedLine(std::size_t byte) const;
};

// What to play of a trace: by default the last run and its only port.
struct ReplayChoice {
    std::optional<int> run;
    std::optional<std::string> port;
};

enum class ReplayChoiceFault {
    None,
    NoSuchRun,   // the chosen run is not in the file
    NoSuchPort,  // the chosen port is not in the run
    PortNeeded,  // the run holds several ports and none was chosen
    NoBytes,     // the run (or its port) holds no bytes
};

// How reading a trace for a replay went: what the file holds, and what was
// wrong with it or with the choice.
struct ReplayLoad {
    TraceReadError read;
    ReplayChoiceFault choice = ReplayChoiceFault::None;
    std::vector<TraceRun> runs;
    int run = 0;      // the run looked at
    bool Ok() const { return read.fault == TraceReadFault::None && choice == ReplayChoiceFault::None; }
};

// Reads a trace through `read`, which feeds a reader the whole trace and is
// called twice: once to learn the runs and ports, once to take the chosen
// run's port into the script. Only that port's records are kept, within
// keep's bounds.
ReplayLoad LoadReplayScript(const std::function<bool(TraceReader&)>& read, const ReplayChoice& choice,
                            ReplayScript& script, TraceKeepLimits keep = {},
                            TraceReadLimits limits = {});
ReplayLoad LoadReplayScriptFile(const std::string& path, const ReplayChoice& choice, ReplayScript& script);

// The outcome in words; empty when the load went well.
std::string ReplayLoadText(const ReplayLoad& load);
// The runs and ports of a trace with their record counts, a line each.
std::vector<std::string> ReplayListLines(const std::vector<TraceRun>& runs);

// Reads a trace's text: the last run and its only port. Returns an error
// text, empty when the trace is good.
std::string ReadReplayScript(std::string_view traceText, ReplayScript& script);

class SimReplay {
public:
    // fast: every answer goes as soon as the bytes before it have come.
    SimReplay(ReplayScript script, bool fast);

    // Tells the differences and the end of the replay.
    std::function<void(const std::string&)> onReport;

    // Bytes the program sent, received at nowMs.
    void Feed(std::string_view bytes, std::int64_t nowMs);
    std::vector<SimAction> TakeDue(std::int64_t nowMs);
    std::optional<std::int64_t> NextDueMs() const;

    // Every answer sent and every expected byte come.
    bool Finished() const;
    std::string Summary() const;

private:
    void Report(const std::string& text) const;
    void ReportFinishedOnce();

    ReplayScript script_;
    bool fast_;
    std::size_t next_ = 0;        // the next step
    std::size_t received_ = 0;    // the program's bytes so far
    std::int64_t lastStepMs_ = 0; // when the step before went
    std::optional<std::int64_t> readyMs_; // when the next step's bytes were all in
    std::size_t differing_ = 0;
    std::size_t extra_ = 0;
    int reportedDifferences_ = 0;
    bool finishedTold_ = false;
    KeyWriteMask keyMask_; // what the program sends is shown with its key bytes hidden
};
