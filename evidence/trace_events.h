// The kinds of event record ("--") the byte trace writes and its readers
// (the viewer, the simulator's replay) tell apart, with the words that begin
// each on disk. The words are the file format: traces written before are read
// by them, so a kind's words never change; a new kind takes new words. Every
// writer builds its record with TraceEventText and every reader asks
// TraceEventKindOf, so the words are written here once.
#pragma once

#include <string>
#include <string_view>

enum class TraceEventKind {
    TraceStarted,   // "trace started 2026-... by turnstile-cli (process 42)"
    Opened,         // "opened 9600 baud, 8N1, ..."
    OpenFailed,     // "open failed, busy: ..."
    Closed,         // "closed"
    Lost,           // "line lost"
    WriteTimeout,   // "write time-out, ..."
    WriteFailed,    // "write failed, ..."
    HandedToLoader, // "line handed to the loader"
    HandedToLink,   // "line handed back to the link"
    KeyWriteRefused, // "key write refused: the line is not encrypted" (nothing of the key went)
    Other,          // any other words (the run's description, notes): shown as they stand
};

// Every kind a writer may write, Other aside.
inline constexpr TraceEventKind kTraceEventKinds[] = {
    TraceEventKind::TraceStarted, TraceEventKind::Opened,         TraceEventKind::OpenFailed,
    TraceEventKind::Closed,       TraceEventKind::Lost,           TraceEventKind::WriteTimeout,
    TraceEventKind::WriteFailed,  TraceEventKind::HandedToLoader, TraceEventKind::HandedToLink,
    TraceEventKind::KeyWriteRefused,
};

// The words a kind's record begins with; empty for Other.
std::string_view TraceEventWords(TraceEventKind kind);

// A record's words: the kind's, then the detail behind the kind's separator
// ("opened " + settings, "open failed, " + reason). An empty detail gives the
// kind's words alone. Other gives the detail as it stands.
std::string TraceEventText(TraceEventKind kind, std::string_view detail = {});

// The kind of a record's words: its words alone, or followed by its separator
// and a detail; Other for anything else.
TraceEventKind TraceEventKindOf(std::string_view words);
