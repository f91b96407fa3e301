/*
 * Turns one port's trace records into typed timeline items and hands each out through onItem as
 * soon as it is decided. Feed routes each record by direction. Sent bytes are cut into messages by
 * length and prefix, then classified. Received bytes go byte by byte through the link's
 * ReportParser or the boot loader's dialogue until one yields an event. Line events flush what is
 * pending and may switch between the two modes. The object tracks the one waiting question,
 * silences and gathered unknown bytes, and Finish must follow the last Feed to hand out what is
 * still pending.
 */
#include "trace_timeline.h"

#include "commands.h"
#include "firmware_image.h"
#include "hex_codec.h"
#include "loader_messages.h"
#include "report_parser.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// The link's three-character commands, under the direction setting both
// front ends give the link (isInvers: direction digit 1 is the exit).
constexpr TInversStatus kInvers = isInvers;

struct SentName {
    std::string_view wire;
    SentKind kind;
};
// Compared byte for byte with a three-byte message; the loader's start and end requests are here
// too, so they are known in either mode.
constexpr std::array kFixedSent = {
    SentName{wire::PollTurniket, SentKind::Poll},
    SentName{wire::RequestVersion, SentKind::Version},
    SentName{wire::RequestMode, SentKind::Mode},
    SentName{wire::EraseMarks, SentKind::EraseMarks},
    SentName{wire::LockTurniket, SentKind::Lock},
    SentName{wire::UnlockTurniket, SentKind::Unlock},
    SentName{wire::OpenGate1, SentKind::OpenGate1},
    SentName{wire::CloseGate1, SentKind::CloseGate1},
    SentName{wire::OpenGate2, SentKind::OpenGate2},
    SentName{wire::CloseGate2, SentKind::CloseGate2},
    SentName{loader_msg::kStart, SentKind::LoaderStart},
    SentName{loader_msg::kEnd, SentKind::LoaderEnd},
};

struct DirectionName {
    DirectionCommand command;
    SentKind kind;
};
// Direction commands have no fixed text: CommandKind builds each one's bytes from
// DirectionCommandHex under kInvers, and the card commands count as grants.
constexpr std::array kDirectionSent = {
    DirectionName{DirectionCommand::SingleEntry, SentKind::SingleEntry},
    DirectionName{DirectionCommand::SingleExit, SentKind::SingleExit},
    DirectionName{DirectionCommand::PermanentEntry, SentKind::PermanentEntry},
    DirectionName{DirectionCommand::PermanentExit, SentKind::PermanentExit},
    DirectionName{DirectionCommand::CloseEntry, SentKind::CloseEntry},
    DirectionName{DirectionCommand::CloseExit, SentKind::CloseExit},
    DirectionName{DirectionCommand::CardEntry, SentKind::GrantEntry},
    DirectionName{DirectionCommand::CardExit, SentKind::GrantExit},
};

// Tries the fixed texts first, then each direction command's bytes; a three-byte message matching
// none is Other.
SentKind CommandKind(std::string_view message) {
    for (const SentName& n : kFixedSent)
        if (n.wire == message) return n.kind;
    for (const DirectionName& d : kDirectionSent)
        if (HexToBytes(DirectionCommandHex(d.command, kInvers)) == message) return d.kind;
    return SentKind::Other;
}

// The lengths of the known message shapes: 17, 14, 4, 257 and 3. All differ, so Classify can
// switch on the length alone before checking the prefix.
constexpr std::size_t kKeyWriteLength = 3 + 2 + 12;
constexpr std::size_t kHeadLength = 2 + 10 + 2;
constexpr std::size_t kCheckLength = 2 + 2;
constexpr std::size_t kDataLength = 1 + 256;
constexpr std::size_t kCommandLength = 3;

// True when s is not empty and agrees with prefix over the shorter of the two, so a partial buffer
// still matches. With prefix "AB", both "A" and "ABx" match, but "AC" does not.
bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix.substr(0, s.size()) && !s.empty();
}

// How many bytes the message that begins the buffer has.
std::size_t MessageLength(std::string_view buffer, bool loader) {
    // A head or check is recognised only once two bytes are there. A lone first byte gets
    // kCommandLength, and TakeSent then waits for more bytes because one is fewer than three.
    if (StartsWith(buffer, loader_msg::kHead) && buffer.size() >= 2) return kHeadLength;
    if (StartsWith(buffer, loader_msg::kCheck) && buffer.size() >= 2) return kCheckLength;
    // A data block is taken only while the line is the boot loader's; in link mode the same first
    // byte begins a three-byte command.
    if (loader && buffer[0] == loader_msg::kData[0]) return kDataLength;
    // The key write's first two bytes fix its length at 17; anything else is read as a three-byte
    // command and left to Classify.
    if (buffer.size() >= 2 && buffer[0] == char(wire::KeyWriteHead[0]) && buffer[1] == char(wire::KeyWriteHead[1]))
        return kKeyWriteLength;
    return kCommandLength;
}

// Checks the shape MessageLength guessed: the length picks the candidate, and its prefix or tag
// must match, else the message is Other. A key write is told by its tag at offset 3.
SentKind Classify(std::string_view message, bool loader) {
    switch (message.size()) {
    case kHeadLength:
        if (StartsWith(message, loader_msg::kHead)) return SentKind::LoaderHead;
        break;
    case kCheckLength:
        if (StartsWith(message, loader_msg::kCheck)) return SentKind::LoaderCheck;
        break;
    case kDataLength:
        if (loader && message[0] == loader_msg::kData[0]) return SentKind::LoaderData;
        break;
    case kKeyWriteLength:
        if (message.substr(3, 2) == wire::KeyWriteTag) return SentKind::KeyWrite;
        break;
    case kCommandLength:
        return CommandKind(message);
    default:
        break;
    }
    return SentKind::Other;
}

// Keeps an item's mask list empty unless a byte in it is masked, by returning the first count
// flags only when one is set. When flags is not empty, it must hold at least count entries.
std::vector<bool> Slice(const std::vector<bool>& flags, std::size_t count) {
    if (flags.empty()) return {};
    std::vector<bool> part(flags.begin(), flags.begin() + std::ptrdiff_t(count));
    for (const bool m : part)
        if (m) return part;
    return {};
}

// Removes the flags of the bytes just taken, keeping the list aligned with the pending bytes; an
// empty list stays empty.
void Drop(std::vector<bool>& flags, std::size_t count) {
    if (!flags.empty()) flags.erase(flags.begin(), flags.begin() + std::ptrdiff_t(count));
}

// Flags start only once a masked byte appears, and earlier bytes are padded with false so flag i
// stays byte i. Five pending unmasked bytes plus a record of three with the middle one masked give
// five false flags, then false, true, false.
void Append(std::string& bytes, std::vector<bool>& flags, const TraceRecord& record) {
    if (record.HasMask() || !flags.empty()) {
        flags.resize(bytes.size(), false);
        for (std::size_t i = 0; i < record.bytes.size(); ++i)
            flags.push_back(i < record.masked.size() && record.masked[i]);
    }
    bytes += record.bytes;
}

} // namespace

double QuestionTimeoutMs(SentKind kind) {
    switch (kind) {
    case SentKind::Poll: return 500;           // the link's poll timer
    case SentKind::Version:
    case SentKind::Mode: return 1000;          // turnstile-cli's default --timeout
    case SentKind::LoaderStart: return 1000;   // the loader repeats "ASP" each second
    case SentKind::LoaderHead:
    case SentKind::LoaderData: return 2000;    // the loader's watchdog
    // Every other kind, Other included, starts no wait.
    default: return 0;
    }
}

// A poll asked at 1000 ms with its 500 ms time-out and ended at 1480 ms waited 480 ms, which is at
// least 475, so it counts as its whole time-out.
bool WaitedWholeTimeout(const TimelineItem& noAnswer) {
    return noAnswer.ms - noAnswer.firstMs >= noAnswer.silenceMs * 0.95;
}

// The parsers of one port: the link's report stream and the boot loader's
// dialogue over an image of zeros (only its answers are wanted here; its
// writes are dropped).
struct TraceTimeline::Parsers {
    ReportParser link;
    LoaderDialogue loader;
    FirmwareImage image;
    // Set by the link parser's callback and reset before each byte in TakeReceived, so a value
    // means this very byte finished a report.
    std::optional<LinkEvent> linkEvent;
};

// The callback captures this. The copy constructor is deleted and no move constructor is declared,
// so the object never moves away from the captured pointer.
TraceTimeline::TraceTimeline() : parsers_(std::make_unique<Parsers>()) {
    parsers_->link.Invers = kInvers;
    parsers_->link.OnEvent = [this](const LinkEvent& e) { parsers_->linkEvent = e; };
}

// Defined here, where Parsers is complete, because the unique_ptr must destroy it.
TraceTimeline::~TraceTimeline() = default;

LineEventKind TraceTimeline::ClassifyEvent(const std::string& words) {
    return TraceEventKindOf(words);
}

void TraceTimeline::Emit(TimelineItem item) {
    if (onItem) onItem(item);
}

// With endsTheWait false, a question expires only once ms reaches its deadline. The item keeps its
// sending time as firstMs and ends at ms or the deadline, whichever is earlier: a question asked
// at 1000 ms with 500 ms, followed by a record at 2300 ms, spans 1000 to 1500. A wait that ran its
// whole time-out drops its words.
void TraceTimeline::ExpireQuestion(double ms, bool endsTheWait) {
    if (!question_) return;
    const double deadline = question_->ms + question_->silenceMs;
    if (!endsTheWait && ms < deadline) return;
    TimelineItem item = std::move(*question_);
    question_.reset();
    item.kind = ItemKind::NoAnswer;
    item.firstMs = item.ms;
    item.ms = std::min(ms, deadline);
    item.afterMs.reset();
    if (WaitedWholeTimeout(item)) item.words.clear();
    Emit(std::move(item));
}

void TraceTimeline::Feed(const TraceRecord& record, int line) {
    // Checked before anything else, so the NoAnswer comes before this record's own items.
    if (question_ && record.ms >= question_->ms + question_->silenceMs) {
        EmitOther(lastLine_); // bytes sent before the time-out stay before it
        ExpireQuestion(record.ms, false);
    }
    // Every gap counts here, silence or not; the port's first record only sets lastMs_.
    if (lastMs_ >= 0 && record.ms - lastMs_ > longestGapMs_) {
        longestGapMs_ = record.ms - lastMs_;
        longestGapAtMs_ = lastMs_;
    }
    // Pending bytes go out first so they stay before the silence. Records at 2000 and 3500 ms give
    // a 1500 ms silence.
    if (lastMs_ >= 0 && record.ms - lastMs_ > kSilenceMs) {
        EmitOther(lastLine_);
        FlushReceived(lastLine_);
        TimelineItem silence;
        silence.kind = ItemKind::Silence;
        silence.firstMs = lastMs_;
        silence.ms = record.ms;
        silence.line = line;
        silence.silenceMs = record.ms - lastMs_;
        Emit(std::move(silence));
    }
    // A trace's times only rise; a spoilt one that goes back starts no silence.
    if (record.ms > lastMs_) lastMs_ = record.ms;
    lastLine_ = line;
    switch (record.direction) {
    case TraceDirection::Sent: TakeSent(record, line); break;
    case TraceDirection::Received: TakeReceived(record, line); break;
    case TraceDirection::Event: TakeEvent(record, line); break;
    }
}

// Pending sent bytes go out as Other and pending received ones as unrecognised.
void TraceTimeline::Finish(std::optional<double> runEndMs) {
    FlushSent(lastLine_);
    FlushReceived(lastLine_);
    // The port's records end with the question unanswered.
    if (question_) {
        // A poll at 9800 ms on a port whose records stop there, in a run ending at 12000 ms, ends
        // at its 10300 ms deadline and so ran its whole time-out.
        const double end = std::max(lastMs_, runEndMs.value_or(lastMs_));
        question_->words = "the port's records end";
        ExpireQuestion(end, true);
    }
}

// Loops because one record may hold several messages, and returns when the next message is
// incomplete, keeping its bytes for the next record.
void TraceTimeline::TakeSent(const TraceRecord& record, int line) {
    if (txPending_.empty()) txFirstMs_ = record.ms;
    Append(txPending_, txMasked_, record);
    while (!txPending_.empty()) {
        const std::size_t need = MessageLength(txPending_, loader_);
        if (txPending_.size() < need) return;
        // Unknown bytes are taken in pieces of the guessed length and joined into otherBytes_. A
        // known message, a received byte, an event, a silence or a time-out hands them out.
        if (Classify(std::string_view(txPending_).substr(0, need), loader_) == SentKind::Other) {
            // Gathered with the bytes before it, so that however the writes
            // were split the same run of bytes is shown once.
            if (otherBytes_.empty()) otherFirstMs_ = txFirstMs_;
            if (!txMasked_.empty() || !otherMasked_.empty()) {
                otherMasked_.resize(otherBytes_.size(), false);
                for (std::size_t i = 0; i < need; ++i) otherMasked_.push_back(i < txMasked_.size() && txMasked_[i]);
            }
            otherBytes_.append(txPending_, 0, need);
            txPending_.erase(0, need);
            Drop(txMasked_, need);
            txFirstMs_ = record.ms;
            // Keeps the gathered unknown bytes near kMaxPending: at 512 or more they go out as one
            // item.
            if (otherBytes_.size() >= kMaxPending) EmitOther(line);
            continue;
        }
        // The gathered unknown bytes go first so the items keep the bytes' order.
        EmitOther(line);
        EmitSent(need, record.ms, line);
    }
}

// The item is dated at the port's latest record, and setting lastSentMs_ makes the next report's
// afterMs count from these bytes.
void TraceTimeline::EmitOther(int line) {
    if (otherBytes_.empty()) return;
    TimelineItem item;
    item.kind = ItemKind::Sent;
    item.sent = SentKind::Other;
    item.ms = lastMs_;
    item.firstMs = otherFirstMs_;
    item.line = line;
    item.bytes = std::move(otherBytes_);
    item.masked = Slice(otherMasked_, item.bytes.size());
    otherBytes_.clear();
    otherMasked_.clear();
    lastSentMs_ = item.ms;
    Emit(std::move(item));
}

void TraceTimeline::EmitSent(std::size_t count, double ms, int line) {
    TimelineItem item;
    item.kind = ItemKind::Sent;
    item.ms = ms;
    item.firstMs = txFirstMs_;
    item.line = line;
    item.bytes = txPending_.substr(0, count);
    item.masked = Slice(txMasked_, count);
    txPending_.erase(0, count);
    Drop(txMasked_, count);
    txFirstMs_ = ms;
    item.sent = Classify(item.bytes, loader_);

    switch (item.sent) {
    case SentKind::LoaderStart:
        // The program asks for the boot loader: its answers follow.
        ToLoader();
        break;
    case SentKind::LoaderHead:
    case SentKind::LoaderCheck:
    case SentKind::LoaderData:
        // Numbered by the blocks confirmed so far: after three confirmations, the head, check and
        // data sent belong to block 4.
        item.block = blocksConfirmed_ + 1;
        break;
    case SentKind::SingleEntry:
    case SentKind::SingleExit:
    case SentKind::PermanentEntry:
    case SentKind::PermanentExit:
    case SentKind::CloseEntry:
    case SentKind::CloseExit:
        // Mirrors the link, whose receive buffer is emptied before a direction command.
        ClearLinkBuffer(line);
        break;
    case SentKind::GrantEntry:
    case SentKind::GrantExit:
        ClearLinkBuffer(line);
        // A card at 10000 ms and a grant at 10350 ms give 350 ms. The card time is then reset, so
        // each card report is matched with one grant at most.
        if (lastCardMs_) item.afterMs = ms - *lastCardMs_;
        lastCardMs_.reset();
        break;
    default:
        break;
    }
    lastSentMs_ = ms;
    // A copy kept as the waiting question holds the time-out in silenceMs; the item handed out
    // keeps 0.
    if (const double timeout = QuestionTimeoutMs(item.sent); timeout > 0) {
        // Asked again, or asked another thing, before any answer: the
        // earlier question had none.
        ExpireQuestion(ms, true);
        question_ = item;
        question_->silenceMs = timeout;
    }
    Emit(std::move(item));
}

// Incomplete bytes can no longer become a message, so they join the gathered unknown bytes, with
// both mask lists padded to stay aligned.
void TraceTimeline::FlushSent(int line) {
    if (!txPending_.empty()) {
        if (otherBytes_.empty()) otherFirstMs_ = txFirstMs_;
        if (!txMasked_.empty() || !otherMasked_.empty()) {
            otherMasked_.resize(otherBytes_.size(), false);
            txMasked_.resize(txPending_.size(), false);
            otherMasked_.insert(otherMasked_.end(), txMasked_.begin(), txMasked_.end());
        }
        otherBytes_ += txPending_;
        txPending_.clear();
        txMasked_.clear();
    }
    EmitOther(line);
}

// In link mode, pending received bytes go out as unrecognised before the parser's buffer is
// emptied, so none vanish from the timeline.
void TraceTimeline::ClearLinkBuffer(int line) {
    if (loader_) return;
    FlushReceived(line);
    parsers_->link.ClearRxBuffer();
}

void TraceTimeline::TakeReceived(const TraceRecord& record, int line) {
    EmitOther(line); // what was sent before stays before
    if (lastRxMs_ && record.ms - *lastRxMs_ > kLinkIdleMs) ClearLinkBuffer(line);
    lastRxMs_ = record.ms;
    // One byte at a time, since a report can end inside a record and the next report begin right
    // after it.
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
        if (rxPending_.empty()) rxFirstMs_ = record.ms;
        const bool masked = i < record.masked.size() && record.masked[i];
        if (masked || !rxMasked_.empty()) {
            rxMasked_.resize(rxPending_.size(), false);
            rxMasked_.push_back(masked);
        }
        rxPending_ += record.bytes[i];

        TimelineItem item;
        if (loader_) {
            // Taken before OnChar consumes the byte. The head's "OK" brings no dialogue event, so
            // it is told by the dialogue's buffer plus this byte equalling kHeadOk.
            const bool headOk = parsers_->loader.LoaderRxBuffer() + record.bytes[i] == loader_msg::kHeadOk;
            const LoaderStep step = parsers_->loader.OnChar(record.bytes[i]);
            if (step.event) {
                switch (step.event->kind) {
                case LoaderEventKind::BootLoaderReady: item.loader = LoaderAnswer::Ready; break;
                case LoaderEventKind::Applied: item.loader = LoaderAnswer::Applied; break;
                case LoaderEventKind::HeadRefused: item.loader = LoaderAnswer::HeadRefused; break;
                case LoaderEventKind::DataRefused: item.loader = LoaderAnswer::DataRefused; break;
                case LoaderEventKind::WriteRefused: item.loader = LoaderAnswer::WriteRefused; break;
                case LoaderEventKind::BlockConfirmed:
                case LoaderEventKind::Finished:
                    // The image's length is not in the trace: the end is the
                    // "SPE" the program sends.
                    item.loader = LoaderAnswer::Written;
                    item.confirmed = step.event->confirmed;
                    blocksConfirmed_ = step.event->confirmed;
                    break;
                // A lost line gives no answer item; its bytes stay pending.
                case LoaderEventKind::LineLost: break;
                }
            } else if (headOk) {
                item.loader = LoaderAnswer::HeadTaken;
            }
            if (!item.loader) {
                if (rxPending_.size() > kMaxPending) FlushReceived(line);
                continue;
            }
        } else {
            parsers_->linkEvent.reset();
            parsers_->link.Step(record.bytes[i]);
            if (!parsers_->linkEvent) {
                if (rxPending_.size() > kMaxPending) FlushReceived(line);
                continue;
            }
            item.link = std::move(*parsers_->linkEvent);
            if (std::holds_alternative<CardData>(*item.link)) lastCardMs_ = record.ms;
        }
        item.kind = ItemKind::Received;
        item.ms = record.ms;
        item.firstMs = rxFirstMs_;
        item.line = line;
        item.bytes = std::move(rxPending_);
        item.masked = Slice(rxMasked_, item.bytes.size());
        rxPending_.clear();
        rxMasked_.clear();
        // Counted from the last sent message, then cleared, so a second report with nothing sent
        // in between has no afterMs.
        if (lastSentMs_) item.afterMs = record.ms - *lastSentMs_;
        lastSentMs_.reset();
        // Any recognised report or answer ends the waiting question, whatever its kind.
        question_.reset();
        Emit(std::move(item));
    }
}

void TraceTimeline::FlushReceived(int line) {
    if (rxPending_.empty()) return;
    TimelineItem item;
    item.kind = ItemKind::Unrecognised;
    item.ms = lastMs_;
    item.firstMs = rxFirstMs_;
    item.line = line;
    item.bytes = std::move(rxPending_);
    item.masked = Slice(rxMasked_, item.bytes.size());
    rxPending_.clear();
    rxMasked_.clear();
    Emit(std::move(item));
}

void TraceTimeline::TakeEvent(const TraceRecord& record, int line) {
    FlushSent(line);
    FlushReceived(line);
    TimelineItem item;
    item.kind = ItemKind::LineEvent;
    item.ms = item.firstMs = record.ms;
    item.line = line;
    item.words = record.event;
    item.lineEvent = ClassifyEvent(record.event);
    // Opening, a trace start, a refused key write and unknown events leave the question waiting;
    // every other kind ends it at the event's time.
    switch (item.lineEvent) {
    case LineEventKind::Opened:
    case LineEventKind::TraceStarted:
    case LineEventKind::KeyWriteRefused: // the line goes on as it was
    case LineEventKind::Other: break;
    default: ExpireQuestion(record.ms, true); break; // the line's end, or its hand-over, ends the wait
    }
    switch (item.lineEvent) {
    case LineEventKind::HandedToLoader: ToLoader(); break;
    case LineEventKind::HandedToLink:
    case LineEventKind::Closed:
    case LineEventKind::Lost:
        ToLink();
        break;
    default: break;
    }
    Emit(std::move(item));
}

// Entered on the program's start request or on the line's hand-over; restarts the block count and
// the dialogue.
void TraceTimeline::ToLoader() {
    if (loader_) {
        // A repeated start request (the session repeats it each second until
        // the boot loader answers): the same loading goes on.
        return;
    }
    loader_ = true;
    blocksConfirmed_ = 0;
    (void)parsers_->loader.Start(parsers_->image, kMaxBlocks);
}

// The times waiting for a reply or a grant are forgotten, so no afterMs spans the switch;
// blocksConfirmed_ stays until the next ToLoader.
void TraceTimeline::ToLink() {
    loader_ = false;
    parsers_->link.ClearRxBuffer();
    lastSentMs_.reset();
    lastCardMs_.reset();
}
