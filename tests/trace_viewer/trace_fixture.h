// Small traces for the viewer's tests: records made as the byte trace writes
// them, and the viewer's items as the lines that show prints after the time.
#pragma once

#include "trace_record.h"
#include "trace_texts.h"
#include "trace_timeline.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace trace_fixture {

struct Rec {
    double ms = 0;
    TraceDirection direction = TraceDirection::Event;
    QByteArray bytes; // Sent, Received; '*' bytes are masked when masked is set
    bool masked = false;
    QByteArray event;
};

inline Rec Sent(double ms, const QByteArray& bytes, bool masked = false) {
    return {ms, TraceDirection::Sent, bytes, masked, {}};
}
inline Rec Got(double ms, const QByteArray& bytes) { return {ms, TraceDirection::Received, bytes, false, {}}; }
inline Rec Event(double ms, const QByteArray& words) { return {ms, TraceDirection::Event, {}, false, words}; }

inline TraceRecord ToRecord(const Rec& r, const std::string& port = "/dev/ttyUSB0") {
    TraceRecord record;
    record.ms = r.ms;
    record.port = port;
    record.direction = r.direction;
    record.bytes = r.bytes.toStdString();
    if (r.masked) {
        record.masked.assign(record.bytes.size(), true);
        for (char& c : record.bytes) c = 0;
    }
    record.event = r.event.toStdString();
    return record;
}

// Every record split into records of one byte each, at the same time.
inline QList<Rec> ByteByByte(const QList<Rec>& records) {
    QList<Rec> out;
    for (const Rec& r : records) {
        if (r.direction == TraceDirection::Event || r.bytes.size() < 2) {
            out << r;
            continue;
        }
        for (const char c : r.bytes) out << Rec{r.ms, r.direction, QByteArray(1, c), r.masked, {}};
    }
    return out;
}

inline std::vector<TimelineItem> Items(const QList<Rec>& records) {
    std::vector<TimelineItem> items;
    TraceTimeline timeline;
    timeline.onItem = [&](const TimelineItem& item) { items.push_back(item); };
    int line = 0;
    for (const Rec& r : records) timeline.Feed(ToRecord(r), ++line);
    timeline.Finish();
    return items;
}

inline QStringList Lines(const std::vector<TimelineItem>& items) {
    QStringList lines;
    for (const TimelineItem& item : items) lines << QString::fromStdString(trace_texts::ItemLine(item));
    return lines;
}

// A card dialogue with no marks: "D1", "O1", then the 24-byte card report
// with reader digit `reader`, card 300 (bytes 7, 8) and number 0001E240.
inline QByteArray CardBytes(char reader) {
    QByteArray report("POS");
    report += reader;
    report += QByteArray(3, '\0');
    report += char(0x2C); // 300 = 0x012C, low byte first
    report += char(0x01);
    report += QByteArray(11, '\0');
    report += QByteArray::fromHex("40E20100"); // the number, least significant byte first
    return "D1O1" + report;
}

// A turnstile-cli flash of a 64-block image on four units at once, asked for
// version 2.0, as the trace holds it: unit 0 loads and answers 2.0; unit 1
// has block 20's data refused; unit 2's boot loader falls silent after block
// 15 (its watchdog closes the line two seconds later); unit 3 loads and
// answers 1.0. Each block takes 20 ms; the loaded units settle 2.5 s.
struct FourUnits {
    QByteArray trace;
    QStringList ports;
    double refusedClosedMs = 0; // unit 1's line closed
    double silentClosedMs = 0;  // unit 2's
};
inline FourUnits FourUnitFlash() {
    constexpr int kBlocks = 64;
    FourUnits out;
    std::vector<std::pair<TraceRecord, int>> records; // record, its order of making
    const auto add = [&](const Rec& r, const QString& port) {
        records.emplace_back(ToRecord(r, port.toStdString()), int(records.size()));
    };
    const QByteArray head = "GA" + QByteArray(10, '\x01') + QByteArray(2, '\x02');
    const QByteArray data = "D" + QByteArray(256, '\x55');
    for (int u = 0; u < 4; ++u) {
        const QString port = QStringLiteral("/dev/ttyUSB%1").arg(u);
        out.ports << port;
        const double t0 = 100 + u;
        add(Event(t0, "line handed to the loader"), port);
        add(Event(t0, "opened 9600 baud, 8N1, no flow control, DTR and RTS off"), port);
        add(Sent(t0 + 1, "ASP"), port);
        add(Got(t0 + 5, "SPM"), port);
        double end = t0;
        bool brokeOff = false;
        for (int k = 1; k <= kBlocks && !brokeOff; ++k) {
            const double bt = t0 + 10 + (k - 1) * 20;
            add(Sent(bt, head), port);
            if (u == 2 && k == 16) { // no answer: the watchdog ends it
                add(Event(bt + 2000, "closed"), port);
                add(Event(bt + 2000, "line handed back to the link"), port);
                out.silentClosedMs = bt + 2000;
                brokeOff = true;
                break;
            }
            add(Got(bt + 3, "OK"), port);
            add(Sent(bt + 4, "CR\x03\x04"), port);
            add(Sent(bt + 5, data), port);
            if (u == 1 && k == 20) {
                add(Got(bt + 15, "ND"), port);
                add(Event(bt + 16, "closed"), port);
                add(Event(bt + 16, "line handed back to the link"), port);
                out.refusedClosedMs = bt + 16;
                brokeOff = true;
                break;
            }
            add(Got(bt + 15, "OW"), port);
            end = bt + 15;
        }
        if (brokeOff) continue;
        add(Sent(end + 1, "SPE"), port);
        add(Got(end + 5, "APL"), port);
        add(Event(end + 2505, "closed"), port);
        add(Event(end + 2505, "line handed back to the link"), port);
        add(Event(end + 2510, "opened 9600 baud, 8N1, no flow control, DTR and RTS off"), port);
        add(Sent(end + 2511, "AVR"), port);
        add(Got(end + 2520, u == 3 ? "V1.0" : "V2.0"), port);
        add(Event(end + 2521, "closed"), port);
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.first.ms < b.first.ms; });
    out.trace = "0.000\t\t--\ttrace started 2026-12-17T06:53:11.000 by turnstile-cli (process 1)\n"
                "0.000\t\t--\timage fw.txt, 64 blocks, sha256 00ff\n"
                "0.000\t\t--\texpected version 2.0\n";
    for (const auto& [record, made] : records) out.trace += QByteArray::fromStdString(FormatTraceRecord(record)) + "\n";
    out.trace += "9000.000\t\t--\tprogram ended\n";
    return out;
}

} // namespace trace_fixture
