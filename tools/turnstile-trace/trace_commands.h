// The viewer's three commands over one trace file. Each writes its result to
// out and its complaints to err, and returns the exit status.
#pragma once

#include "trace_view.h"

#include <iosfwd>
#include <optional>
#include <string>

struct TraceOptions {
    std::string file;
    std::string output; // html: the page
    ViewFilter filter;
    std::optional<std::string> from; // checked by ValidTimeBound
    std::optional<std::string> to;
};

// "HH:MM:SS[.mmm]" or seconds ("12.5").
bool ValidTimeBound(const std::string& text);

int RunShow(const TraceOptions& options, std::ostream& out, std::ostream& err);
int RunSummary(const TraceOptions& options, std::ostream& out, std::ostream& err);
int RunHtml(const TraceOptions& options, std::ostream& out, std::ostream& err);

// Shared by the commands: the run's heading line, and the line for text
// that is not a record.
std::string RunHeading(const RunInfo& run);

// A --port that names no port of the runs read: says so, with the trace's
// ports, and returns true (the command exits 1).
bool ComplainOfMissingPort(const TraceView& view, const TraceOptions& options, std::ostream& err);
