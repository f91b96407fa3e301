/*
 * Turns the viewer's values into words for show, summary and the page. ItemLine builds a timeline
 * item's line from a prefix chosen by kind (">>", "<<", "--", "..", "!!") and from SentName,
 * ReceivedCode, ReceivedName or LineEventName. The summary uses Duration, ReportKindName,
 * LoaderAnswerCode, QuestionKindName and LoadingEnd, and the lanes use LaneVerdictText. Status
 * words come from the report text tables, with the raw code or a number when a status has none.
 * Masked bytes show as "**" in hex and "*" in text.
 */
#include "trace_texts.h"

#include "control_text.h"
#include "hex_digits.h"
#include "loader_messages.h"
#include "report_texts.h"

#include <cstdio>
#include <string_view>

namespace trace_texts {
namespace {

// The status line functions can give null for a status with no words; the fallback, often the
// received code, is used then.
std::string Or(const char* line, std::string_view fallback) {
    return line ? std::string(line) : std::string(fallback);
}

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string CardName(const TCardDataArgs& card) {
    // A card with a read error is named by kDamagedCard alone, with no id or direction.
    if (card.ReadDataStatus == rdsRxDataError) return kDamagedCard;
    std::string_view piece = kCardLinePiece;
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    std::string out(piece);
    out += std::to_string(card.IntCardId) + " (" + card.CardId + ")";
    switch (card.ReadDataStatus) {
    case rdsRxDataIn: out += ", entry"; break;
    case rdsRxDataOut: out += ", exit"; break;
    default: out += ", no direction"; break;
    }
    // A direction digit other than 1 or 2 is noted after the direction.
    if (card.DirectionDigit != '1' && card.DirectionDigit != '2') out += " (reader digit not 1 or 2: as before)";
    if (card.fDataError) out += ", damaged marks";
    return out;
}

std::string_view LoaderCode(LoaderAnswer answer) {
    switch (answer) {
    case LoaderAnswer::Ready: return loader_msg::kReady;
    case LoaderAnswer::Applied: return loader_msg::kApplied;
    case LoaderAnswer::HeadRefused: return loader_msg::kHeadBad;
    case LoaderAnswer::HeadTaken: return loader_msg::kHeadOk;
    case LoaderAnswer::DataRefused: return loader_msg::kDataBad;
    case LoaderAnswer::WriteRefused: return loader_msg::kWriteBad;
    case LoaderAnswer::Written: return loader_msg::kWritten;
    }
    // A value outside the enum gives an empty code.
    return {};
}

} // namespace

std::string Hex(const std::string& bytes, const std::vector<bool>& masked) {
    std::string out;
    out.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        // Positions past the end of masked are shown. For example, three bytes with masked {false,
        // true} give two digits, "**", then two digits.
        if (i < masked.size() && masked[i]) {
            out += "**";
            continue;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += hex_digits::High(b);
        out += hex_digits::Low(b);
    }
    return out;
}

std::string Ascii(const std::string& bytes, const std::vector<bool>& masked) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Bytes 0x20 to 0x7E stand as they are, every other byte becomes '.', and masked bytes
        // become '*'.
        out += (i < masked.size() && masked[i]) ? '*' : (b >= 0x20 && b < 0x7F) ? char(b) : '.';
    }
    return out;
}

std::string Printable(std::string_view text) { return ReplaceControls(text, '?'); }

std::string TracksLeftOut(std::size_t tracks, std::size_t marks) {
    return std::to_string(tracks) + " more port timelines (" + std::to_string(marks) +
           " marks) left out of this page; --run and --port choose which are drawn";
}

std::string OutputLost(std::string_view stream, std::string_view why) {
    return std::string(stream) + " cannot be written (" + std::string(why) + "): the result is lost\n";
}

std::string Duration(double ms) {
    // Under a second it prints ms with one decimal, otherwise seconds with three: 1500 gives
    // "1.500 s", and 999.96 gives "1000.0 ms".
    if (ms < 1000.0) return Number(ms, "%.1f ms");
    return Number(ms / 1000.0, "%.3f s");
}

std::string SentName(const TimelineItem& item) {
    const std::string block = std::to_string(item.block);
    switch (item.sent) {
    case SentKind::Poll: return "poll (TUR)";
    case SentKind::Version: return "version query (AVR)";
    case SentKind::Mode: return "mode query (ARM)";
    case SentKind::SingleEntry: return "single entry (" + Ascii(item.bytes, {}) + ")";
    case SentKind::SingleExit: return "single exit (" + Ascii(item.bytes, {}) + ")";
    case SentKind::PermanentEntry: return "permanent entry (" + Ascii(item.bytes, {}) + ")";
    case SentKind::PermanentExit: return "permanent exit (" + Ascii(item.bytes, {}) + ")";
    case SentKind::CloseEntry: return "close entry (" + Ascii(item.bytes, {}) + ")";
    case SentKind::CloseExit: return "close exit (" + Ascii(item.bytes, {}) + ")";
    case SentKind::GrantEntry: return "grant entry (" + Ascii(item.bytes, {}) + ")";
    case SentKind::GrantExit: return "grant exit (" + Ascii(item.bytes, {}) + ")";
    case SentKind::EraseMarks: return "erase marks (SAV)";
    case SentKind::Lock: return "lock (ALO)";
    case SentKind::Unlock: return "unlock (AUN)";
    case SentKind::OpenGate1: return "open gate 1 (AO1)";
    case SentKind::CloseGate1: return "close gate 1 (AZ1)";
    case SentKind::OpenGate2: return "open gate 2 (AO2)";
    case SentKind::CloseGate2: return "close gate 2 (AZ2)";
    case SentKind::KeyWrite: return "key write (KM, key masked)";
    case SentKind::LoaderStart: return "boot loader start (ASP)";
    case SentKind::LoaderHead: return "\"GA\" block " + block + " head";
    case SentKind::LoaderCheck: return "\"CR\" block " + block + " check";
    case SentKind::LoaderData: return "\"D\" block " + block + " data";
    case SentKind::LoaderEnd: return "loading end (SPE)";
    case SentKind::Other: break;
    }
    // Other and any unnamed kind fall through to the byte count and hex, with masks kept.
    return std::to_string(item.bytes.size()) + " bytes, no known message: " + Hex(item.bytes, item.masked);
}

std::string RunCutOff() {
    return "cut off: no \"program ended\" record (the program was killed or crashed, or the power went)";
}

std::string QuestionKindName(SentKind kind) {
    switch (kind) {
    // The two loader questions get short names. For the rest, an item with only sent set goes
    // through SentName, so the bracketed bytes come out empty, as in "single entry ()".
    case SentKind::LoaderHead: return "block head (GA)";
    case SentKind::LoaderData: return "block data (D)";
    default: break;
    }
    TimelineItem item;
    item.sent = kind;
    return SentName(item);
}

std::string ReceivedCode(const TimelineItem& item) {
    if (item.loader) return std::string(LoaderCode(*item.loader));
    if (!item.link) return {};
    std::size_t length = 4;
    // A card's code is built from its direction digit, not from the bytes.
    if (const auto* card = std::get_if<CardData>(&*item.link)) return std::string("POS") + card->Card.DirectionDigit;
    // Other reports are named by the tail of their bytes: 4 bytes, 5 for ControlTurniket, and 10
    // for a passage with osKeyMFOk. A 12-byte reader report shows its last 4.
    if (std::holds_alternative<ControlTurniket>(*item.link)) length = 5;
    if (const auto* p = std::get_if<ControlProxod>(&*item.link); p && p->OpenStatus == osKeyMFOk) length = 10;
    // A message shorter than its tail is shown whole, with its masks.
    if (item.bytes.size() < length) return Ascii(item.bytes, item.masked);
    return Ascii(item.bytes.substr(item.bytes.size() - length), {});
}

std::string ReceivedName(const TimelineItem& item) {
    if (item.loader) return LoaderAnswerName(*item.loader, item.confirmed);
    if (!item.link) return {};
    const std::string code = ReceivedCode(item);
    // Each LinkEvent alternative has its own branch. The four status reports fall back to the
    // code, a version gets kVersionPrefix and its ASCII, and a card goes through CardName.
    return std::visit(
        [&](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ControlProxod>) return Or(OpenStatusLine(e.OpenStatus), code);
            if constexpr (std::is_same_v<E, ControlReader>) return Or(ReaderStatusLine(e.ReaderStatus), code);
            if constexpr (std::is_same_v<E, ControlSend>) return Or(SendStatusLine(e.SendStatus), code);
            if constexpr (std::is_same_v<E, ControlTurniket>) return Or(TurniketStatusLine(e.TurniketStatus), code);
            if constexpr (std::is_same_v<E, ControlVersion>) return std::string(kVersionPrefix) + Ascii(e.Ver, {});
            if constexpr (std::is_same_v<E, CardData>) return CardName(e.Card);
        },
        *item.link);
}

std::string LoaderAnswerName(LoaderAnswer answer, int confirmed) {
    switch (answer) {
    case LoaderAnswer::Ready: return "boot loader ready";
    case LoaderAnswer::Applied: return "applied";
    case LoaderAnswer::HeadRefused: return "head refused";
    case LoaderAnswer::HeadTaken: return "head taken";
    case LoaderAnswer::DataRefused: return "data refused";
    case LoaderAnswer::WriteRefused: return "programming refused";
    case LoaderAnswer::Written:
        // A confirmed count of 0 leaves the number out ("block confirmed"); 3 gives "block 3
        // confirmed".
        return confirmed > 0 ? "block " + std::to_string(confirmed) + " confirmed" : "block confirmed";
    }
    return {};
}

std::string LoaderAnswerCode(LoaderAnswer answer) { return std::string(LoaderCode(answer)); }

std::string ReportKindName(const ReportKind& kind) {
    switch (kind.alternative) {
    // The cases follow KindOf's alternative index. A status with no line is shown by its number,
    // except index 3, which falls back to a fixed word.
    case 0: return Or(OpenStatusLine(TOpenStatus(kind.status)), "passage report " + std::to_string(kind.status));
    case 1: return Or(ReaderStatusLine(TReaderStatus(kind.status)), "reader report " + std::to_string(kind.status));
    case 2: return Or(SendStatusLine(TSendStatus(kind.status)), "report " + std::to_string(kind.status));
    case 3: return Or(TurniketStatusLine(TTurniketStatus(kind.status)), "presence");
    case 4: return "version";
    case 5: return "card";
    default: return "report";
    }
}

bool IsFault(LineEventKind kind) {
    // These are the same four line events that SummaryBuilder records as faults.
    return kind == LineEventKind::OpenFailed || kind == LineEventKind::Lost ||
           kind == LineEventKind::WriteTimeout || kind == LineEventKind::WriteFailed;
}

std::string LineEventName(const TimelineItem& item) {
    // Other events carry free words and are marked as a note.
    if (item.lineEvent == LineEventKind::Other) return "note: " + Printable(item.words);
    return Printable(item.words);
}

std::string LoadingEnd(const LoadingFigures& loading) {
    const std::string blocks = std::to_string(loading.blocksConfirmed) + " blocks confirmed";
    switch (loading.end) {
    case LoadingFigures::End::Finished: return "finished, " + blocks;
    // With no loader answer at all, no block was confirmed, so the count is left out.
    case LoadingFigures::End::BootLoaderSilent: return "broken off: the boot loader never answered";
    case LoadingFigures::End::Stopped: return "broken off: the boot loader fell silent, " + blocks;
    case LoadingFigures::End::Refused: {
        // Any refusal other than head or data reads as programming.
        const char* which = loading.refusal == LoaderAnswer::HeadRefused   ? "head"
                            : loading.refusal == LoaderAnswer::DataRefused ? "data"
                                                                              : "programming";
        return std::string("broken off: ") + which + " refused, " + blocks;
    }
    case LoadingFigures::End::LineLost: return "broken off: line lost, " + blocks;
    case LoadingFigures::End::LineStalled: return "broken off: the line took no output, " + blocks;
    case LoadingFigures::End::Running: return "still running where the trace ends, " + blocks;
    }
    return blocks;
}

std::string ItemLine(const TimelineItem& item) {
    switch (item.kind) {
    case ItemKind::Sent: {
        std::string line = ">> " + SentName(item);
        if (item.afterMs) line += ", " + Duration(*item.afterMs) + " after the card";
        return line;
    }
    case ItemKind::Received: {
        std::string line = "<< " + ReceivedCode(item) + ": " + ReceivedName(item);
        if (item.afterMs) line += " (answer in " + Duration(*item.afterMs) + ")";
        return line;
    }
    case ItemKind::Unrecognised:
        return "<< " + std::to_string(item.bytes.size()) + " bytes, no message: " + Hex(item.bytes, item.masked);
    case ItemKind::LineEvent: return "-- " + LineEventName(item);
    case ItemKind::Silence: return ".. silence of " + Duration(item.silenceMs);
    case ItemKind::NoAnswer: {
        std::string line = "!! no answer to " + SentName(item);
        // There are three wordings. When the whole time-out was waited, the time-out comes from
        // silenceMs. Otherwise the item's words say what cut the wait. Otherwise the time waited
        // is ms - firstMs, so 1200 - 400 gives "800.0 ms".
        const double waited = item.ms - item.firstMs;
        if (WaitedWholeTimeout(item)) return line + " within " + Duration(item.silenceMs);
        if (!item.words.empty()) return line + " before " + item.words;
        return line + " in " + Duration(waited) + ", before the wait ended";
    }
    }
    return {};
}

std::string ReadError(const std::string& path, const TraceReadError& error) {
    std::string out = path + ": ";
    // The line number is added only when the fault has one (line > 0).
    if (error.line > 0) out += "line " + std::to_string(error.line) + ": ";
    switch (error.fault) {
    case TraceReadFault::None: return out + "no fault";
    case TraceReadFault::NotARecord: return out + "not a trace record";
    case TraceReadFault::LineTooLong: return out + "a line longer than " + std::to_string(error.limit) + " bytes";
    case TraceReadFault::TimeTooLate: return out + "a time past " + std::to_string(error.limit) + " ms";
    case TraceReadFault::TooManyRuns: return out + "more than " + std::to_string(error.limit) + " runs";
    case TraceReadFault::TooManyPorts: return out + "more than " + std::to_string(error.limit) + " ports in a run";
    case TraceReadFault::TooManyLines: return out + "more than " + std::to_string(error.limit) + " lines";
    case TraceReadFault::TooManyRecords: return out + "more than " + std::to_string(error.limit) + " records";
    case TraceReadFault::TooManyBytes: return out + "more than " + std::to_string(error.limit) + " bytes";
    case TraceReadFault::NotARegularFile: return out + "not a regular file";
    case TraceReadFault::CannotOpen: return out + "cannot open: " + error.detail;
    case TraceReadFault::ReadFailed: return out + "cannot read: " + error.detail;
    }
    return out;
}

std::string LaneFindingText(const LaneFinding& f) {
    // blocks 0 gives "before block 1", and 3 gives "after block 3".
    const std::string after = f.blocks > 0 ? "after block " + std::to_string(f.blocks) : "before block 1";
    switch (f.kind) {
    case LaneFinding::Kind::Loaded: return "loaded " + std::to_string(f.blocks) + " of " + std::to_string(f.blocks);
    case LaneFinding::Kind::BlockRefused: {
        const char* which = f.refusal == LoaderAnswer::HeadRefused   ? "head"
                            : f.refusal == LoaderAnswer::DataRefused ? "data"
                                                                     : "programming";
        // The refused block is the one after those counted, so blocks 3 names block 4.
        return "block " + std::to_string(f.blocks + 1) + " refused (" + which + ")";
    }
    case LaneFinding::Kind::BootLoaderNever: return "boot loader never answered";
    case LaneFinding::Kind::BootLoaderSilent: return "boot loader silent " + after;
    case LaneFinding::Kind::LineLostLoading: return "line lost " + after;
    case LaneFinding::Kind::LineStalled: return "line took no output " + after;
    case LaneFinding::Kind::LoadingCut: return "loading cut off " + after;
    case LaneFinding::Kind::VersionWrong:
        return "version " + Printable(f.version) + ", expected " + Printable(f.expected);
    case LaneFinding::Kind::Version: return "version " + Printable(f.version);
    case LaneFinding::Kind::LineLost: return "line lost";
    case LaneFinding::Kind::OpenFailed: return "open failed";
    case LaneFinding::Kind::WriteFault: return "line took no output";
    case LaneFinding::Kind::Unanswered:
        // A count of 1 takes the singular.
        return std::to_string(f.count) + (f.count == 1 ? " question without answer" : " questions without answer");
    case LaneFinding::Kind::NoFault: return "no fault";
    }
    return {};
}

std::string LaneVerdictText(const std::vector<LaneFinding>& findings) {
    std::string out;
    for (const LaneFinding& f : findings) {
        // Findings are joined with "; ", and an empty list gives an empty text.
        if (!out.empty()) out += "; ";
        out += LaneFindingText(f);
    }
    return out;
}

// Ends with a colon; show adds a space and the line's text after it.
std::string NotARecord(int line) { return "-- line " + std::to_string(line) + " is not a trace record:"; }

} // namespace trace_texts
