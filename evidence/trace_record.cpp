/*
 * Writes one tab-separated line of the byte trace from a TraceRecord and reads such a line back,
 * refusing anything the writer would not produce. FormatTraceRecord turns text fields into
 * single-line text and bytes into hex pairs plus an ASCII column. ParseTraceRecord splits on tabs,
 * checks each field, and uses parseHex to refill the bytes and mask flags. KeyWriteMask keeps the
 * tag and key-count state across Feed calls until Reset; its flags have the same shape as
 * TraceRecord::masked, which is empty when no byte is masked.
 */
#include "trace_record.h"

#include "hex_digits.h"

#include <charconv>
#include <cstdio>

namespace {
constexpr std::string_view kSentMark = ">>";
constexpr std::string_view kReceivedMark = "<<";
constexpr std::string_view kEventMark = "--";

void appendOneLine(std::string& out, std::string_view text) {
    // Each tab, LF and CR becomes a blank, so free text can never split a field or end the line.
    for (const char c : text) out += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
}

// Yields one more field than there are tabs: an empty line gives one empty field, and two adjacent
// tabs give an empty field between them.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos
                                                                          : tab - start));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The trace writes upper-case digits only; a line in any other case is not one
// of ours.
int upperHexPair(char high, char low) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'f'; };
    return (lower(high) || lower(low)) ? -1 : hex_digits::PairValue(high, low);
}

// "41 4B **" back into bytes and flags; false when it is not that form.
bool parseHex(std::string_view hex, TraceRecord& record) {
    // n pairs with n-1 separating blanks take 3n-1 characters. For example, "41 4B **" is 8
    // characters, giving (8+1)/3 = 3 bytes; a length such as 7 is refused.
    if (hex.empty() || (hex.size() + 1) % 3 != 0) return false;
    const std::size_t count = (hex.size() + 1) / 3;
    record.bytes.assign(count, '\0');
    record.masked.assign(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view pair = hex.substr(i * 3, 2);
        // Every pair except the last must be followed by exactly one blank.
        if (i + 1 < count && hex[i * 3 + 2] != ' ') return false;
        if (pair == "**") {
            record.masked[i] = true;
            continue;
        }
        const int value = upperHexPair(pair[0], pair[1]);
        if (value < 0) return false;
        record.bytes[i] = static_cast<char>(value);
    }
    // Keeps the rule that masked is empty when no byte is masked.
    if (!record.HasMask()) record.masked.clear();
    return true;
}
} // namespace

bool TraceRecord::HasMask() const {
    for (const bool m : masked)
        if (m) return true;
    return false;
}

std::string FormatTraceRecord(const TraceRecord& record) {
    char stamp[32];
    // Three decimals, so 12.3456 is written as "12.346".
    std::snprintf(stamp, sizeof stamp, "%.3f", record.ms);
    std::string out = stamp;
    out += '\t';
    appendOneLine(out, record.port);
    out += '\t';
    if (record.direction == TraceDirection::Event) {
        out += kEventMark;
        out += '\t';
        appendOneLine(out, record.event);
        return out;
    }
    out += record.direction == TraceDirection::Sent ? kSentMark : kReceivedMark;
    out += '\t';
    const bool anyMasked = record.HasMask();
    // masked may be shorter than bytes; any index beyond its end counts as unmasked.
    const auto isMasked = [&](std::size_t i) { return anyMasked && i < record.masked.size() && record.masked[i]; };
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
        if (i > 0) out += ' ';
        if (isMasked(i)) {
            out += "**";
            continue;
        }
        const auto b = static_cast<unsigned char>(record.bytes[i]);
        out += hex_digits::High(b);
        out += hex_digits::Low(b);
    }
    out += '\t';
    for (std::size_t i = 0; i < record.bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(record.bytes[i]);
        // Keeps 0x20..0x7E as is, writes '*' for a masked byte and '.' for any other byte. The
        // column always has one character per byte, which the parser checks.
        out += isMasked(i) ? '*' : (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    }
    if (anyMasked) {
        out += '\t';
        out += kTraceKeyMaskedNote;
    }
    return out;
}

std::optional<TraceRecord> ParseTraceRecord(std::string_view line) {
    // Accepts CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> fields = splitTabs(line);
    if (fields.size() < 4) return std::nullopt;
    TraceRecord record;
    const std::string_view ms = fields[0];
    const auto [end, ec] = std::from_chars(ms.data(), ms.data() + ms.size(), record.ms);
    // The number must use the whole field; !(ms >= 0) also refuses NaN.
    if (ec != std::errc() || end != ms.data() + ms.size() || !(record.ms >= 0)) return std::nullopt;
    record.port = std::string(fields[1]);
    if (fields[2] == kEventMark) {
        record.direction = TraceDirection::Event;
        // The words never hold a tab; anything behind one is kept as a blank.
        for (std::size_t i = 3; i < fields.size(); ++i) {
            if (i > 3) record.event += ' ';
            record.event += fields[i];
        }
        return record;
    }
    if (fields[2] == kSentMark)
        record.direction = TraceDirection::Sent;
    else if (fields[2] == kReceivedMark)
        record.direction = TraceDirection::Received;
    else
        return std::nullopt;
    // Five fields without the note, six with it.
    if (fields.size() < 5 || fields.size() > 6) return std::nullopt;
    if (!parseHex(fields[3], record)) return std::nullopt;
    // Only the length of the ASCII column is checked, not its characters.
    if (fields[4].size() != record.bytes.size()) return std::nullopt;
    // A record with "**" but no note, or with the note but no "**", is refused.
    if (record.HasMask() != (fields.size() == 6 && fields[5] == kTraceKeyMaskedNote)) return std::nullopt;
    return record;
}

// "K" arms the tag; an "M" right after it starts a count of kKeyLength bytes, and those bytes are
// flagged even when they arrive in later chunks. The tag bytes themselves are never flagged.
std::vector<bool> KeyWriteMask::Feed(std::string_view sent) {
    std::vector<bool> flags;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const char c = sent[i];
        if (keyBytesLeft_ > 0) {
            // The flags are allocated only on the first key byte, so a chunk without key bytes
            // returns an empty vector.
            if (flags.empty()) flags.assign(sent.size(), false);
            flags[i] = true;
            --keyBytesLeft_;
            continue;
        }
        if (afterFirstTagByte_ && c == kTag[1]) {
            afterFirstTagByte_ = false;
            keyBytesLeft_ = kKeyLength;
            continue;
        }
        afterFirstTagByte_ = c == kTag[0];
    }
    return flags;
}

void KeyWriteMask::Reset() {
    afterFirstTagByte_ = false;
    keyBytesLeft_ = 0;
}
