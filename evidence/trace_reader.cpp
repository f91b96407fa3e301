/*
 * Reads byte trace text, parses each line into a record, and counts the records into runs and
 * per-port tallies, all within fixed bounds. Feed splits pieces of any size at line feeds and
 * holds an unended line in partial_; Finish takes that last line. TakeLine checks the line count,
 * the parse and the time, then Count files the record into its run before onRecord sees it. The
 * first fault given to Stop is kept, and Feed and Finish return false from then on.
 */
#include "trace_reader.h"

#include "regular_file.h"
#include "trace_events.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

bool IsTraceStart(const TraceRecord& record) {
    return record.direction == TraceDirection::Event && record.port.empty() &&
           TraceEventKindOf(record.event) == TraceEventKind::TraceStarted;
}

TraceReader::TraceReader(TraceReadLimits limits) : limits_(limits) {}

// A fault already set is never overwritten. A consumer's own fault from inside onRecord therefore
// survives the TooManyRecords that TakeLine would otherwise set.
void TraceReader::Stop(TraceReadFault fault, int line, std::size_t limit, std::string detail) {
    if (Failed()) return;
    error_.fault = fault;
    error_.line = line;
    error_.limit = limit;
    error_.detail = std::move(detail);
}

bool TraceReader::Feed(std::string_view text) {
    while (!Failed() && !text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view piece = text.substr(0, end);
        // A line is gathered only up to the bound: past it the reading stops,
        // whatever the rest of the file holds.
        if (partial_.size() + piece.size() > limits_.longestLine) {
            // The reported line is line_ + 1, the one still being gathered, because line_ counts
            // only lines already taken. Example: with longestLine 10, a held 6 bytes plus an
            // arriving 5-byte piece makes 11, so reading stops before any line end is seen.
            Stop(TraceReadFault::LineTooLong, line_ + 1, limits_.longestLine);
            break;
        }
        // No line feed is left in this piece, so its text waits in partial_ for the next Feed or
        // for Finish.
        if (end == std::string_view::npos) {
            partial_.append(piece);
            break;
        }
        text.remove_prefix(end + 1);
        // A line that arrived whole in one piece is parsed straight from the input, without
        // copying it into partial_.
        if (partial_.empty()) {
            TakeLine(piece);
        } else {
            partial_.append(piece);
            TakeLine(partial_);
            partial_.clear();
        }
    }
    return !Failed();
}

bool TraceReader::Finish() {
    if (!Failed() && !partial_.empty()) TakeLine(partial_);
    partial_.clear();
    return !Failed();
}

bool TraceReader::TakeLine(std::string_view line) {
    // The bound is checked before counting, so a line number never exceeds maxLines and stays
    // within an int.
    if (line_ >= limits_.maxLines) {
        Stop(TraceReadFault::TooManyLines, line_, static_cast<std::size_t>(limits_.maxLines));
        return false;
    }
    ++line_;
    // Blank lines, including a lone "\r" left by CRLF endings, still advance the line number but
    // give no record.
    if (line.empty() || line == "\r") return true;
    const std::optional<TraceRecord> record = ParseTraceRecord(line);
    if (!record && onOtherLine) {
        onOtherLine(line, line_);
        return true;
    }
    if (!record) {
        Stop(TraceReadFault::NotARecord, line_);
        return false;
    }
    // A time past the bound (an infinite one too) would overflow the
    // deadlines made from it; NaN fails the comparison as well.
    if (!(record->ms <= limits_.latestMs)) {
        Stop(TraceReadFault::TimeTooLate, line_, static_cast<std::size_t>(limits_.latestMs));
        return false;
    }
    if (!Count(*record)) return false;
    // runs_ is not empty here, because Count has pushed a run for the first record it saw.
    if (onRecord && !onRecord(*record, line_, runs_.back().number)) {
        if (!Failed()) Stop(TraceReadFault::TooManyRecords, line_);
        return false;
    }
    return true;
}

bool TraceReader::Count(const TraceRecord& record) {
    const bool start = IsTraceStart(record);
    // A run begins at each trace start, and also at the first record of a file that has none
    // before it. That run keeps an empty started text.
    if (start || runs_.empty()) {
        if (runs_.size() >= static_cast<std::size_t>(limits_.maxRuns)) {
            Stop(TraceReadFault::TooManyRuns, line_, static_cast<std::size_t>(limits_.maxRuns));
            return false;
        }
        TraceRun run;
        run.number = static_cast<int>(runs_.size()) + 1;
        run.firstLine = line_;
        if (start) {
            // The kind's words are cut off and leading blanks trimmed, so the run keeps only what
            // follows "trace started".
            std::string_view words = std::string_view(record.event).substr(TraceEventWords(TraceEventKind::TraceStarted).size());
            while (!words.empty() && words.front() == ' ') words.remove_prefix(1);
            run.started = std::string(words);
        }
        runs_.push_back(std::move(run));
    }
    TraceRun& run = runs_.back();
    // The start record counts toward the run's records but toward no port.
    if (start) {
        ++run.records;
        return true;
    }
    TracePortCount* port = nullptr;
    // Ports are found by linear search, which stays short because maxPortsPerRun bounds the list.
    for (TracePortCount& p : run.ports)
        if (p.port == record.port) port = &p;
    if (!port) {
        if (run.ports.size() >= static_cast<std::size_t>(limits_.maxPortsPerRun)) {
            Stop(TraceReadFault::TooManyPorts, line_, static_cast<std::size_t>(limits_.maxPortsPerRun));
            return false;
        }
        port = &run.ports.emplace_back();
        port->port = record.port;
    }
    ++run.records;
    switch (record.direction) {
    case TraceDirection::Sent: ++port->sent; break;
    case TraceDirection::Received: ++port->received; break;
    case TraceDirection::Event: ++port->events; break;
    }
    return true;
}

bool ReadTraceFile(const std::string& path, TraceReader& reader) {
    std::error_code ec;
    // When exists fails without an error code, the path is simply missing, so the ENOENT text
    // stands in as the reason.
    if (!std::filesystem::exists(path, ec)) {
        reader.Stop(TraceReadFault::CannotOpen, 0, 0, ec ? ec.message() : std::strerror(ENOENT));
        return false;
    }
    if (!IsRegularFile(path)) {
        reader.Stop(TraceReadFault::NotARegularFile, 0);
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        reader.Stop(TraceReadFault::CannotOpen, 0, 0, std::strerror(errno));
        return false;
    }
    std::string buffer(64 * 1024, '\0');
    // The last short read still sets gcount before the stream turns false, so the file's tail is
    // fed before the loop ends.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(file.gcount());
        if (got > 0 && !reader.Feed(std::string_view(buffer.data(), got))) return false;
    }
    // bad() tells a read error apart from the normal end of the file, which sets only eof and
    // fail.
    if (file.bad()) {
        reader.Stop(TraceReadFault::ReadFailed, 0, 0, std::strerror(errno));
        return false;
    }
    return reader.Finish();
}
