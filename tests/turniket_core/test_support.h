// Helpers shared by the turniket core tests: hex views of byte strings, feeding
// a parser, and an event recorder that also notes what the parser held at the
// moment each event was raised.
#pragma once

#include "link_event_names.h"
#include "report_parser.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

inline QByteArray qbytes(std::string_view s) { return QByteArray(s.data(), qsizetype(s.size())); }

inline QString hex(std::string_view s) {
    return s.empty() ? QStringLiteral("(empty)") : QString::fromLatin1(qbytes(s).toHex(' ').toUpper());
}
inline QString hex(const QByteArray& b) { return hex(std::string_view(b.constData(), std::size_t(b.size()))); }

inline std::string str(const QByteArray& b) { return std::string(b.constData(), std::size_t(b.size())); }

// Byte strings compared with both sides shown in hex on failure.
#define COMPARE_HEX(actual, expected)                                                              \
    do {                                                                                           \
        const std::string a_ = (actual), e_ = (expected);                                          \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("actual [%1], expected [%2]")                 \
                                          .arg(hex(a_), hex(e_))));                                \
    } while (0)

// All characters in one notification.
inline void feed(ReportParser& p, std::string_view data) {
    for (char c : data) p.Step(c);
}

// The same, with a failed read (nothing appended) before every character.
inline void feedWithFailedReads(ReportParser& p, std::string_view data) {
    for (char c : data) {
        p.Step(std::nullopt);
        p.Step(c);
    }
    p.Step(std::nullopt);
}

struct SeenEvent {
    QString event;     // "ControlProxod", "ControlSend", ...
    int value = -1;    // the status passed with the event
    int property = -1; // the matching property while the handler ran
    std::string buffer; // RxBuffer while the handler ran
    std::string ver;
    TCardDataArgs card;
};

// Binds the parser's event handler and records each event with what the
// parser held at the time.
class Recorder {
public:
    explicit Recorder(ReportParser& p) : p_(p) {
        p.OnEvent = [this](const LinkEvent& e) { record(e); };
    }

    // Records one event; a test that wraps the handler calls it itself.
    void record(const LinkEvent& e) {
        SeenEvent seen;
        seen.event = QString::fromLatin1(eventName(e));
        seen.value = eventValue(e);
        seen.property = propertyFor(e);
        seen.buffer = p_.RxBuffer();
        if (const auto* v = std::get_if<ControlVersion>(&e)) seen.ver = v->Ver;
        if (const auto* c = std::get_if<CardData>(&e)) seen.card = c->Card;
        events.push_back(std::move(seen));
    }

    QStringList names() const {
        QStringList out;
        for (const auto& e : events) out << e.event;
        return out;
    }

    std::vector<SeenEvent> events;

private:
    // The matching status property while the handler ran; -1 where none.
    int propertyFor(const LinkEvent& e) const {
        if (std::holds_alternative<ControlProxod>(e)) return p_.OpenStatus();
        if (std::holds_alternative<ControlReader>(e)) return p_.ReaderStatus();
        if (std::holds_alternative<ControlSend>(e)) return p_.SendStatus();
        if (std::holds_alternative<CardData>(e)) return p_.ReadDataStatus();
        return -1;
    }

    ReportParser& p_;
};
