// TraceReader on any text, as a trace from a customer's laptop may be. Byte 0
// picks the bounds (bit 0: small ones, so that every bound is reached) and
// seeds the piece sizes; the rest is the trace. What must hold:
//   - fed whole and fed in pieces of any size, the same records (line, run,
//     record), the same runs and the same error;
//   - a plain second reading (split at line ends, each line parsed) gives the
//     same records up to the first refused line, and that line's number;
//   - every record's time is within the bound, no line longer than the bound
//     is taken, line numbers rise, runs are numbered 1, 2, ... in order, and
//     each run's count is its start record plus its ports' counts;
//   - a record written again with FormatTraceRecord reads back the same.
#include "fuzz_check.h"
#include "trace_reader.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {
struct Seen {
    int line = 0;
    int run = 0;
    std::string record; // formatted again
};

struct Reading {
    std::vector<Seen> records;
    std::vector<TraceRun> runs;
    TraceReadError error;
};

Reading Read(std::string_view text, const TraceReadLimits& limits, std::uint64_t pieceSeed) {
    Reading out;
    TraceReader reader(limits);
    reader.onRecord = [&](const TraceRecord& r, int line, int run) {
        out.records.push_back({line, run, FormatTraceRecord(r)});
        return true;
    };
    if (pieceSeed == 0) {
        reader.Feed(text);
    } else {
        fuzz::Rng rng(pieceSeed);
        while (!text.empty()) {
            const std::size_t n = std::min<std::size_t>(text.size(), 1 + rng.Next() % 97);
            if (!reader.Feed(text.substr(0, n))) break;
            text.remove_prefix(n);
        }
    }
    reader.Finish();
    out.runs = reader.Runs();
    out.error = reader.Error();
    return out;
}

bool SameRuns(const std::vector<TraceRun>& a, const std::vector<TraceRun>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].number != b[i].number || a[i].firstLine != b[i].firstLine || a[i].started != b[i].started ||
            a[i].records != b[i].records || a[i].ports.size() != b[i].ports.size())
            return false;
        for (std::size_t k = 0; k < a[i].ports.size(); ++k) {
            const TracePortCount& p = a[i].ports[k];
            const TracePortCount& q = b[i].ports[k];
            if (p.port != q.port || p.sent != q.sent || p.received != q.received || p.events != q.events)
                return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    TraceReadLimits limits;
    if (data[0] & 1) {
        limits.longestLine = 80;
        limits.latestMs = 5000.0;
        limits.maxRuns = 3;
        limits.maxPortsPerRun = 2;
        limits.maxLines = 40;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const Reading whole = Read(text, limits, 0);
    const Reading pieces = Read(text, limits, 0x9E3779B97F4A7C15ULL ^ data[0]);
    FUZZ_CHECK(whole.error.fault == pieces.error.fault && whole.error.line == pieces.error.line,
               "whole: fault " + std::to_string(int(whole.error.fault)) + " line " + std::to_string(whole.error.line) +
                   "\npieces: fault " + std::to_string(int(pieces.error.fault)) + " line " +
                   std::to_string(pieces.error.line) + "\ninput " + fuzz::Hex(text.substr(0, 200)));
    FUZZ_CHECK(whole.records.size() == pieces.records.size(), "record counts differ in pieces");
    for (std::size_t i = 0; i < whole.records.size(); ++i)
        FUZZ_CHECK(whole.records[i].line == pieces.records[i].line && whole.records[i].run == pieces.records[i].run &&
                       whole.records[i].record == pieces.records[i].record,
                   "record " + std::to_string(i) + " differs in pieces: " + whole.records[i].record);
    FUZZ_CHECK(SameRuns(whole.runs, pieces.runs), "runs differ in pieces");

    // The plain reading: line by line, up to the first line that is refused.
    std::size_t at = 0;
    std::size_t taken = 0;
    int lineNumber = 0;
    int refusedAt = 0;
    while (at < text.size() && lineNumber < limits.maxLines) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (line.size() > limits.longestLine) {
            refusedAt = lineNumber;
            break;
        }
        if (line.empty() || line == "\r") continue;
        const auto record = ParseTraceRecord(line);
        if (!record || !(record->ms <= limits.latestMs)) {
            refusedAt = lineNumber;
            break;
        }
        if (taken >= whole.records.size()) {
            // The reader stopped on a bound of runs or ports at this line.
            refusedAt = lineNumber;
            break;
        }
        FUZZ_CHECK(whole.records[taken].line == lineNumber,
                   "record " + std::to_string(taken) + " at line " + std::to_string(whole.records[taken].line) +
                       ", the plain reading has it at " + std::to_string(lineNumber));
        FUZZ_CHECK(whole.records[taken].record == FormatTraceRecord(*record),
                   "record at line " + std::to_string(lineNumber) + " read differently");
        ++taken;
    }
    FUZZ_CHECK(taken == whole.records.size(), "the reader took " + std::to_string(whole.records.size()) +
                                                  " records, the plain reading " + std::to_string(taken));
    if (refusedAt > 0)
        FUZZ_CHECK(whole.error.fault != TraceReadFault::None && whole.error.line == refusedAt,
                   "the plain reading refuses line " + std::to_string(refusedAt) + ", the reader line " +
                       std::to_string(whole.error.line));

    // The index.
    int previousLine = 0;
    for (const Seen& s : whole.records) {
        FUZZ_CHECK(s.line > previousLine, "line numbers do not rise");
        FUZZ_CHECK(s.run >= 1 && s.run <= int(whole.runs.size()), "record in no run");
        previousLine = s.line;
        const auto again = ParseTraceRecord(s.record);
        FUZZ_CHECK(again && FormatTraceRecord(*again) == s.record, "written again, read differently: " + s.record);
        FUZZ_CHECK(again->ms <= limits.latestMs + 0.001, "time past the bound: " + s.record);
    }
    FUZZ_CHECK(int(whole.runs.size()) <= limits.maxRuns, "more runs than the bound");
    for (std::size_t i = 0; i < whole.runs.size(); ++i) {
        const TraceRun& run = whole.runs[i];
        FUZZ_CHECK(run.number == int(i) + 1, "runs out of order");
        FUZZ_CHECK(int(run.ports.size()) <= limits.maxPortsPerRun, "more ports than the bound");
        std::size_t sum = 0;
        for (const TracePortCount& p : run.ports) sum += p.Records();
        // The start record, when the run has one, is counted on no port.
        FUZZ_CHECK(run.records == sum || run.records == sum + 1, "a run's count is not its ports' counts");
    }
    return 0;
}
