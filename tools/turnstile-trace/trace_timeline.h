// A port's recorded bytes joined into the messages they carried. Fed the
// records of one port of one run in file order (TraceRecord, as the trace
// reader gives them); hands back what happened as typed items: each message
// sent with its kind, each answer or report received as the link's or the boot
// loader's event (the very parsers the programs use: ReportParser,
// LoaderDialogue), line events, silences. No words here: the viewer's front
// ends (show, summary, html) name them through trace_texts.h.
//
// Bounds: a message under construction holds at most kMaxPending bytes; past
// that the bytes are handed on as unrecognised. Items are handed out as they
// are decided, so nothing grows with the trace but what the caller keeps.
#pragma once

#include "link_event.h"
#include "loader_dialogue.h"
#include "loader_events.h"
#include "trace_events.h"
#include "trace_record.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a run of bytes sent to the controller was.
enum class SentKind {
    Poll,          // "TUR"
    Version,       // "AVR"
    Mode,          // "ARM"
    // The direction commands, as the link sends them under its setting
    // (commands.h): a single, permanent or closed passage, a card's grant.
    SingleEntry,
    SingleExit,
    PermanentEntry,
    PermanentExit,
    CloseEntry,
    CloseExit,
    GrantEntry,
    GrantExit,
    EraseMarks,    // "SAV"
    Lock,          // "ALO"
    Unlock,        // "AUN"
    OpenGate1,
    CloseGate1,
    OpenGate2,
    CloseGate2,
    KeyWrite,      // 0x41 0x11 0x40, "KM", 12 key bytes (masked in the trace)
    LoaderStart,   // "ASP"
    LoaderHead,    // "GA" + head + CRC-16: the block's head
    LoaderCheck,   // "CR" + 2
    LoaderData,    // "D" + 256
    LoaderEnd,     // "SPE"
    Other,         // bytes that make no message we know
};

// What the line did: the trace's event kinds, read from its event words.
using LineEventKind = TraceEventKind;

// The boot loader's answers as the dialogue takes them: its events, and the
// "OK" that takes a head, which the dialogue answers with writes alone.
enum class LoaderAnswer {
    Ready,        // "SPM"
    Applied,      // "APL"
    HeadRefused,  // "NC"
    HeadTaken,    // "OK"
    DataRefused,  // "ND"
    WriteRefused, // "NW"
    Written,      // "OW": `confirmed` blocks so far
};

enum class ItemKind {
    Sent,         // a message to the controller
    Received,     // a report or answer of the controller (link or loader)
    Unrecognised, // received bytes that formed no message
    LineEvent,
    Silence,      // no record on the port for longer than the silence bound
    NoAnswer,     // a question (sent) that had no answer within its time-out
};

struct TimelineItem {
    ItemKind kind = ItemKind::Sent;
    double ms = 0;      // when it was complete (the record of its last byte)
    double firstMs = 0; // its first byte (a silence: where it began)
    int line = 0;       // trace line of its last record
    std::string bytes;  // Sent, Received, Unrecognised: the bytes, a masked one as 0
    std::vector<bool> masked; // one flag per byte where any is masked; else empty

    SentKind sent = SentKind::Other;
    int block = 0; // LoaderHead, LoaderCheck, LoaderData: block number, from 1

    std::optional<LinkEvent> link;     // Received on the link
    std::optional<LoaderAnswer> loader; // Received from the boot loader
    int confirmed = 0;                   // LoaderAnswer::Written: blocks confirmed since the start
    // Received: time since the message it answers (the last one sent, when
    // nothing was received since). A sent grant: time since the card report.
    std::optional<double> afterMs;

    LineEventKind lineEvent = LineEventKind::Other;
    std::string words; // LineEvent: the trace's words; NoAnswer: what ended the wait, if told

    double silenceMs = 0; // Silence: its length; NoAnswer: the question's time-out
};

// A question is a message the program waits an answer to, for as long as the
// program waits: the link's poll (its poll timer), a version or mode query
// (turnstile-cli's default wait), the boot loader's start request (repeated
// each second) and a block's head and data (the loader's watchdog). 0: not a
// question (a direction command, the check bytes that the data follow).
double QuestionTimeoutMs(SentKind kind);
// A NoAnswer item whose wait ran its time-out. The programs' timers are
// coarse and may fire up to 5 % early: a wait that ended that close to it
// (the CLI closing the line after its 500 ms) ran its time-out.
bool WaitedWholeTimeout(const TimelineItem& noAnswer);

class TraceTimeline {
public:
    static constexpr double kSilenceMs = 1000.0;
    static constexpr std::size_t kMaxPending = 512;
    // The link empties its receive buffer after a second with nothing
    // received, and before it sends a direction command: so does the viewer.
    static constexpr double kLinkIdleMs = 1000.0;

    TraceTimeline();
    ~TraceTimeline();
    TraceTimeline(const TraceTimeline&) = delete;
    TraceTimeline& operator=(const TraceTimeline&) = delete;

    std::function<void(const TimelineItem&)> onItem;

    // The next record of this port, with its trace line.
    void Feed(const TraceRecord& record, int line);
    // The port's records are over: what is still pending is handed out.
    // runEndMs: the run's last record on any port, which tells whether a
    // question still waiting had its whole time-out.
    void Finish(std::optional<double> runEndMs = std::nullopt);

    static LineEventKind ClassifyEvent(const std::string& words);

    // The longest time between two records of the port so far, silence or
    // not, and where it began.
    double LongestGapMs() const { return longestGapMs_; }
    double LongestGapAtMs() const { return longestGapAtMs_; }

private:
    void Emit(TimelineItem item);
    void TakeSent(const TraceRecord& record, int line);
    void TakeReceived(const TraceRecord& record, int line);
    void TakeEvent(const TraceRecord& record, int line);
    void EmitSent(std::size_t count, double ms, int line);
    void FlushSent(int line);
    void EmitOther(int line);
    void FlushReceived(int line);
    void ToLoader();
    void ToLink();
    void ClearLinkBuffer(int line);
    // A question still waiting at `ms`, past its time-out (or whatever
    // happens at `ms` ends the wait: another question, the line's end):
    // handed out as NoAnswer.
    void ExpireQuestion(double ms, bool endsTheWait);

    bool loader_ = false; // the line is the boot loader's
    double lastMs_ = -1;  // the port's previous record
    int lastLine_ = 0;
    double longestGapMs_ = 0;
    double longestGapAtMs_ = 0;

    std::string txPending_;
    std::vector<bool> txMasked_;
    double txFirstMs_ = 0;
    // Sent bytes that make no message, gathered until one does.
    std::string otherBytes_;
    std::vector<bool> otherMasked_;
    double otherFirstMs_ = 0;

    std::string rxPending_;
    std::vector<bool> rxMasked_;
    double rxFirstMs_ = 0;
    std::optional<double> lastRxMs_;

    std::optional<TimelineItem> question_; // the question waiting for its answer
    std::optional<double> lastSentMs_;   // unanswered sent message
    std::optional<double> lastCardMs_;   // card report not yet granted
    int blocksConfirmed_ = 0;            // "OW" since "ASP"

    struct Parsers;
    std::unique_ptr<Parsers> parsers_;
};
