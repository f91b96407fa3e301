// The viewer's timeline on any records of one port, as a spoilt or hostile
// trace may hold them. Byte 0 is the set-up (bit 0: masked bytes, '*' in the
// input); then operations, each one byte: its top two bits say what, its low
// six bits how much:
//   00 sent: that many bytes follow       01 received: that many bytes follow
//   10 an event: the low bits pick words  11 time: that many times 60 ms on
// What must hold:
//   - every byte sent and received is handed out once, in order, in one item
//     each, whatever the items (nothing lost, nothing made up);
//   - every record split into single bytes at the same time gives the same
//     items (kind, bytes, masks, message, event, answer);
//   - a message named is whole: its length is the message's, its loader
//     block from 1; no item holds more than the bound of a message being
//     gathered (a record's own bytes aside);
//   - a masked byte stays masked in every word shown; every line shown is
//     markup-free once escaped for the page;
//   - the summary's byte counts are the bytes fed.
#include "fuzz_check.h"
#include "html_page.h"
#include "trace_summary.h"
#include "trace_texts.h"
#include "trace_timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr const char* kWords[] = {
    "opened 9600 baud, 8N1, no flow control, DTR and RTS off",
    "closed",
    "line lost",
    "write failed, input/output error: gone",
    "write time-out, other: stuck",
    "line handed to the loader",
    "line handed back to the link",
    "open failed, busy: taken",
    "session file <x>.log",
};

struct Seen {
    ItemKind kind;
    std::string bytes;
    std::vector<bool> masked;
    std::string line;
    int block;
};

std::vector<Seen> Run(const std::vector<TraceRecord>& records, std::vector<TimelineItem>* keep) {
    std::vector<Seen> seen;
    TraceTimeline timeline;
    timeline.onItem = [&](const TimelineItem& item) {
        seen.push_back({item.kind, item.bytes, item.masked, trace_texts::ItemLine(item), item.block});
        if (keep) keep->push_back(item);
    };
    int line = 0;
    for (const TraceRecord& r : records) timeline.Feed(r, ++line);
    timeline.Finish();
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool masks = data[0] & 1;
    std::vector<TraceRecord> records;
    std::string sent, received;
    std::vector<bool> sentMasked, receivedMasked;
    double ms = 0;
    std::size_t longestRecord = 0;
    for (std::size_t i = 1; i < size;) {
        const std::uint8_t op = data[i++];
        const int how = op >> 6;
        const std::size_t n = op & 0x3F;
        ms += 0.5;
        if (how == 3) {
            ms += double(n) * 60.0;
            continue;
        }
        TraceRecord r;
        r.ms = ms;
        r.port = "p";
        if (how == 2) {
            r.direction = TraceDirection::Event;
            r.event = kWords[n % (sizeof kWords / sizeof *kWords)];
            records.push_back(r);
            continue;
        }
        r.direction = how == 0 ? TraceDirection::Sent : TraceDirection::Received;
        const std::size_t take = std::min(n, size - i);
        if (take == 0) continue;
        r.bytes.assign(reinterpret_cast<const char*>(data + i), take);
        i += take;
        if (masks) {
            r.masked.assign(take, false);
            for (std::size_t k = 0; k < take; ++k)
                if (r.bytes[k] == '*') {
                    r.masked[k] = true;
                    r.bytes[k] = 0;
                }
            if (!r.HasMask()) r.masked.clear();
        }
        longestRecord = std::max(longestRecord, take);
        std::string& all = how == 0 ? sent : received;
        std::vector<bool>& flags = how == 0 ? sentMasked : receivedMasked;
        for (std::size_t k = 0; k < take; ++k) flags.push_back(!r.masked.empty() && r.masked[k]);
        all += r.bytes;
        records.push_back(r);
    }

    std::vector<TimelineItem> items;
    const std::vector<Seen> whole = Run(records, &items);

    // Nothing lost, nothing made up, in order; masks kept.
    std::string gotSent, gotReceived;
    std::vector<bool> gotSentMasked, gotReceivedMasked;
    for (const TimelineItem& item : items) {
        if (item.kind == ItemKind::Sent || item.kind == ItemKind::Received || item.kind == ItemKind::Unrecognised) {
            FUZZ_CHECK(!item.bytes.empty(), "an item of no bytes: " + trace_texts::ItemLine(item));
            FUZZ_CHECK(item.masked.empty() || item.masked.size() == item.bytes.size(), "masks do not fit the bytes");
            const bool out = item.kind == ItemKind::Sent;
            (out ? gotSent : gotReceived) += item.bytes;
            std::vector<bool>& flags = out ? gotSentMasked : gotReceivedMasked;
            for (std::size_t k = 0; k < item.bytes.size(); ++k) flags.push_back(!item.masked.empty() && item.masked[k]);
            const std::size_t bound = TraceTimeline::kMaxPending + 257 + longestRecord;
            FUZZ_CHECK(item.bytes.size() <= bound, "an item past the bound: " + std::to_string(item.bytes.size()));
        }
        if (item.kind == ItemKind::Sent && item.sent != SentKind::Other) {
            const std::size_t n = item.bytes.size();
            switch (item.sent) {
            case SentKind::KeyWrite: FUZZ_CHECK(n == 17, "a key write of " + std::to_string(n)); break;
            case SentKind::LoaderHead: FUZZ_CHECK(n == 14 && item.block >= 1, "a head"); break;
            case SentKind::LoaderCheck: FUZZ_CHECK(n == 4 && item.block >= 1, "a check"); break;
            case SentKind::LoaderData: FUZZ_CHECK(n == 257 && item.block >= 1, "a data block"); break;
            default: FUZZ_CHECK(n == 3, "a command of " + std::to_string(n) + ": " + fuzz::Hex(item.bytes)); break;
            }
        }
        if (item.kind == ItemKind::Received) FUZZ_CHECK(item.link || item.loader, "received, but no message");
        const std::string line = trace_texts::ItemLine(item);
        FUZZ_CHECK(!line.empty(), "an item with no line");
        for (std::size_t k = 0; k < item.masked.size(); ++k)
            if (item.masked[k]) {
                // A masked byte is held as 0; its hex must never show "00".
                const std::string hex = trace_texts::Hex(item.bytes, item.masked);
                FUZZ_CHECK(hex.substr(k * 3, 2) == "**", "a masked byte shown: " + hex);
            }
        const std::string escaped = HtmlEscape(line);
        FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos, "markup left in: " + escaped);
    }
    FUZZ_CHECK(gotSent == sent, "sent bytes differ: fed " + fuzz::Hex(sent.substr(0, 64)) + "\nshown " +
                                    fuzz::Hex(gotSent.substr(0, 64)));
    FUZZ_CHECK(gotReceived == received, "received bytes differ: fed " + fuzz::Hex(received.substr(0, 64)) +
                                            "\nshown " + fuzz::Hex(gotReceived.substr(0, 64)));
    FUZZ_CHECK(gotSentMasked == sentMasked && gotReceivedMasked == receivedMasked, "masks moved");

    // Split into single bytes: the same items.
    std::vector<TraceRecord> single;
    for (const TraceRecord& r : records) {
        if (r.direction == TraceDirection::Event || r.bytes.size() < 2) {
            single.push_back(r);
            continue;
        }
        for (std::size_t k = 0; k < r.bytes.size(); ++k) {
            TraceRecord b = r;
            b.bytes = r.bytes.substr(k, 1);
            b.masked.clear();
            if (r.HasMask() && r.masked[k]) b.masked = {true};
            single.push_back(b);
        }
    }
    const std::vector<Seen> split = Run(single, nullptr);
    FUZZ_CHECK(split.size() == whole.size(),
               "items: " + std::to_string(whole.size()) + " whole, " + std::to_string(split.size()) + " split");
    for (std::size_t k = 0; k < whole.size(); ++k)
        FUZZ_CHECK(whole[k].kind == split[k].kind && whole[k].bytes == split[k].bytes &&
                       whole[k].masked == split[k].masked && whole[k].line == split[k].line &&
                       whole[k].block == split[k].block,
                   "item " + std::to_string(k) + " differs split:\n" + whole[k].line + "\n" + split[k].line);

    SummaryBuilder builder("p", 1);
    for (const TimelineItem& item : items) builder.Take(item);
    const PortFigures f = builder.Finish();
    FUZZ_CHECK(f.bytesSent == sent.size() && f.bytesReceived == received.size(), "the summary's bytes");
    for (const LoadingFigures& l : f.loadings) FUZZ_CHECK(!trace_texts::LoadingEnd(l).empty(), "a loading's end");
    return 0;
}
