// Helpers shared by the turniket core tests: hex views of byte strings, feeding
// a parser, and an event recorder that also notes what the parser held at the
// moment each event was raised.
#pragma once

#include "report_parser.h"

#include <QByteArray>
#include <QString>
#include <QTest>

#include <optional>
#include <string>
#include <string_view>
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

// Binds every event of a parser and records each one with what the parser
// held at the time.
class Recorder {
public:
    explicit Recorder(ReportParser& p) : p_(p) {
        p.Events.ControlProxod = [this](TOpenStatus s) { add("ControlProxod", s, p_.OpenStatus()); };
        p.Events.ControlReader = [this](TReaderStatus s) { add("ControlReader", s, p_.ReaderStatus()); };
        p.Events.ControlSend = [this](TSendStatus s) { add("ControlSend", s, p_.SendStatus()); };
        p.Events.ControlTurniket = [this](TTurniketStatus s) { add("ControlTurniket", s, -1); };
        p.Events.ControlVersion = [this](const std::string& v) {
            add("ControlVersion", -1, -1);
            events.back().ver = v;
        };
        p.Events.CardData = [this](const TCardDataArgs& a) {
            add("CardData", a.ReadDataStatus, p_.ReadDataStatus());
            events.back().card = a;
        };
    }

    QStringList names() const {
        QStringList out;
        for (const auto& e : events) out << e.event;
        return out;
    }

    std::vector<SeenEvent> events;

private:
    void add(const char* name, int value, int property) {
        SeenEvent e;
        e.event = QString::fromLatin1(name);
        e.value = value;
        e.property = property;
        e.buffer = p_.RxBuffer();
        events.push_back(std::move(e));
    }

    ReportParser& p_;
};
