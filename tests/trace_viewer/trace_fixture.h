// Small traces for the viewer's tests: records made as the byte trace writes
// them, and the viewer's items as the lines that show prints after the time.
#pragma once

#include "trace_record.h"
#include "trace_texts.h"
#include "trace_timeline.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <string>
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

} // namespace trace_fixture
