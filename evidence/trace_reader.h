// Reads a byte trace file as what it is: outside input, from a customer's
// laptop, possibly cut, spoilt or not a trace at all. Plain C++ (no Qt), fed
// text in pieces of any size, so that the replay, a viewer and the fuzzer
// share one set of rules and one set of bounds:
//   - a record longer than longestLine is refused, not gathered;
//   - a time past latestMs is refused, so no deadline made from it overflows;
//   - runs and ports are counted up to maxRuns and maxPortsPerRun.
// What a consumer keeps is bounded by its own limit (TraceKeepLimits).
//
// A run begins at each "trace started" record of the program; records before
// the first one (a file that was cut at its head) count as a run of their own.
#pragma once

#include "trace_record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TraceReadLimits {
    std::size_t longestLine = 1 << 20;     // bytes of one record's text
    double latestMs = 100'000'000'000.0;   // about three years after the program's start
    int maxRuns = 10'000;
    int maxPortsPerRun = 256;
    int maxLines = 2'000'000'000;          // line numbers stay within an int
};

// What a consumer may keep of the records it is given.
struct TraceKeepLimits {
    std::size_t records = 1'000'000;
    std::size_t bytes = 64u << 20;
};

enum class TraceReadFault {
    None,
    NotARecord,      // a line that is not a trace record
    LineTooLong,     // longer than TraceReadLimits::longestLine
    TimeTooLate,     // a time past TraceReadLimits::latestMs
    TooManyRuns,
    TooManyPorts,
    TooManyLines,
    TooManyRecords,  // more than a consumer keeps (TraceKeepLimits::records)
    TooManyBytes,    // more than a consumer keeps (TraceKeepLimits::bytes)
    NotARegularFile, // a folder, a FIFO, a device: refused before reading
    CannotOpen,
    ReadFailed,
};

struct TraceReadError {
    TraceReadFault fault = TraceReadFault::None;
    int line = 0;          // the trace line at fault; 0 when none is
    std::size_t limit = 0; // the bound that was passed, for the bound faults
    std::string detail;    // the system's reason, for CannotOpen and ReadFailed
};

// One port's records in one run.
struct TracePortCount {
    std::string port; // empty: the program's own records
    std::size_t sent = 0;
    std::size_t received = 0;
    std::size_t events = 0;
    std::size_t Records() const { return sent + received + events; }
};

struct TraceRun {
    int number = 0;        // from 1, in file order
    int firstLine = 0;
    std::string started;   // the words after "trace started"; empty for a run cut at its head
    std::vector<TracePortCount> ports; // in order of their first record
    std::size_t records = 0;           // the "trace started" record included
};

class TraceReader {
public:
    explicit TraceReader(TraceReadLimits limits = {});

    // Each record in file order, with its line and run number. Returning false
    // stops the reading; the reader's error is then the one given by Stop().
    std::function<bool(const TraceRecord& record, int line, int run)> onRecord;
    // A line that is not a record (a comment or a header of another version):
    // when assigned, it is handed here with its line number and the reading
    // goes on; when not, the reading stops at it (NotARecord).
    std::function<void(std::string_view line, int number)> onOtherLine;

    // Text in pieces of any size. False once the reading has stopped.
    bool Feed(std::string_view text);
    // The end of the text: a last line without its line end still counts.
    bool Finish();
    // For a consumer that refuses a record: stops the reading with this fault.
    void Stop(TraceReadFault fault, int line, std::size_t limit = 0, std::string detail = {});

    bool Failed() const { return error_.fault != TraceReadFault::None; }
    const TraceReadError& Error() const { return error_; }
    const std::vector<TraceRun>& Runs() const { return runs_; }

private:
    bool TakeLine(std::string_view line);
    bool Count(const TraceRecord& record);

    TraceReadLimits limits_;
    std::string partial_; // the text of a line not yet ended, at most longestLine
    int line_ = 0;
    std::vector<TraceRun> runs_;
    TraceReadError error_;
};

// The "trace started" record of a program: where a run begins.
bool IsTraceStart(const TraceRecord& record);

// Reads the file at path through reader in pieces. A path that is not a
// regular file (a folder, a FIFO, a device, a symbolic link to one of those)
// is refused before it is opened.
bool ReadTraceFile(const std::string& path, TraceReader& reader);
