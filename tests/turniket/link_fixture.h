// Helpers for the link's tests: a TTurniket on one side of a pseudo-terminal
// with the test playing the controller on the other, a recorder of the link's
// events, and hex views of byte strings for failure messages.
#pragma once

#include "link_event_names.h"
#include "pty_peer.h"
#include "turniket.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <string>
#include <sys/ioctl.h>
#include <vector>

inline QString hex(const QByteArray& bytes) {
    return bytes.isEmpty() ? QStringLiteral("(empty)") : QString::fromLatin1(bytes.toHex(' ').toUpper());
}
inline QString hex(const std::string& bytes) { return hex(QByteArray::fromStdString(bytes)); }
inline std::string str(const QByteArray& bytes) { return bytes.toStdString(); }

// Byte strings compared with both sides shown in hex on failure.
#define COMPARE_BYTES(actual, expected)                                                            \
    do {                                                                                           \
        const QByteArray a_ = QByteArray::fromStdString(std::string(actual));                      \
        const QByteArray e_ = QByteArray::fromStdString(std::string(expected));                    \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("actual [%1], expected [%2]")                 \
                                          .arg(hex(a_), hex(e_))));                                \
    } while (0)

// One event as the link raised it, with what the link held at that moment.
struct RecordedEvent {
    QString name;           // "ControlProxod", "CardData", ...
    int value = -1;         // the status passed with the event
    QObject* sender = nullptr;
    int property = -1;      // the matching status property while the handler ran
    std::string ver;        // ControlVersion
    TCardDataArgs card;     // CardData
    std::string buffer;     // RxBuffer while the handler ran
};

// "ControlProxod 2": how the recorder lists events, for comparisons.
inline QString ev(const char* name, int value = -1) {
    return value < 0 ? QString::fromLatin1(name) : QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value);
}

// Binds the link's event handler and records each event.
class EventRecorder {
public:
    void bindAll(TTurniket& link) {
        link_ = &link;
        link.OnEvent = [this](QObject* s, const LinkEvent& e) { record(s, e); };
    }

    // Records one event; a test that wraps the handler calls it itself.
    void record(QObject* sender, const LinkEvent& e) {
        RecordedEvent r;
        r.name = QString::fromLatin1(eventName(e));
        r.value = eventValue(e);
        r.sender = sender;
        r.property = propertyFor(e);
        r.buffer = link_->RxBuffer();
        if (const auto* v = std::get_if<ControlVersion>(&e)) r.ver = v->Ver;
        if (const auto* c = std::get_if<CardData>(&e)) r.card = c->Card;
        events.push_back(std::move(r));
    }

    QStringList list() const {
        QStringList out;
        for (const auto& e : events) out << ev(qPrintable(e.name), e.value);
        return out;
    }
    int count(const char* name, int value) const {
        return int(std::count_if(events.begin(), events.end(), [&](const RecordedEvent& e) {
            return e.name == QLatin1String(name) && e.value == value;
        }));
    }

    std::vector<RecordedEvent> events;

private:
    // The matching status property while the handler ran; -1 where none.
    int propertyFor(const LinkEvent& e) const {
        if (std::holds_alternative<ControlProxod>(e)) return link_->OpenStatus();
        if (std::holds_alternative<ControlReader>(e)) return link_->ReaderStatus();
        if (std::holds_alternative<ControlSend>(e)) return link_->SendStatus();
        if (std::holds_alternative<CardData>(e)) return link_->ReadDataStatus();
        return -1;
    }

    TTurniket* link_ = nullptr;
};

// A link whose port is the slave side of a pseudo-terminal; the test writes
// and reads the controller's side. The link's own notification handler is
// wrapped so that the test sees every notification's Count and how deeply
// notifications nest.
class LinkOnPty {
public:
    explicit LinkOnPty(TInversStatus invers = isInvers) {
        link.SetPort(peer.slavePath());
        link.SetInvers(invers);
        auto parse = link.OnRxChar;
        link.OnRxChar = [this, parse](TCustomComPort* sender, int count) {
            notifications << count;
            ++depth;
            deepest = std::max(deepest, depth);
            struct Leave {
                int& d;
                ~Leave() { --d; }
            } leave{depth};
            parse(sender, count);
        };
    }

    void open() { link.Open(); }

    // Bytes the controller has sent that the link's port has not taken from
    // the system yet.
    int waitingInSystem() const {
        int waiting = 0;
        ::ioctl(peer.slaveFd(), TIOCINQ, &waiting);
        return waiting;
    }
    bool allTaken() const { return depth == 0 && waitingInSystem() == 0 && link.InputCount() == 0; }

    // Puts bytes on the line as one piece and runs the event loop until the
    // link has been notified and has read them all.
    bool deliver(const QByteArray& bytes) {
        const auto before = notifications.size();
        if (!peer.write(bytes) || !peer.waitUntilWaiting(int(bytes.size()))) return false;
        return QTest::qWaitFor([&] { return notifications.size() > before && allTaken(); }, 3000);
    }
    // Each piece in a notification of its own.
    bool deliverPieces(const QList<QByteArray>& pieces) {
        for (const QByteArray& piece : pieces)
            if (!deliver(piece)) return false;
        return true;
    }

    // What the link wrote, waiting for n bytes; anything written beyond them
    // is already on the line when a command returns, so it shows up too.
    QByteArray sent(int n) {
        QByteArray got = peer.readExactly(n);
        got += peer.readAvailable();
        return got;
    }

    PtyPeer peer; // first: the link is given its device name
    TTurniket link;
    QList<int> notifications;
    int depth = 0;
    int deepest = 0;
};

// A 24-character card report: "POS", the direction digit, sixteen bytes (the
// short card number least significant byte first at positions 8 and 9, the
// status byte at 10), then the 32-bit card number least significant byte first.
inline QByteArray cardReport(char digit, quint16 shortNumber, quint8 status, quint32 number) {
    QByteArray r("POS");
    r += digit;
    QByteArray middle(16, '\0');
    middle[3] = char(shortNumber & 0xFF);
    middle[4] = char(shortNumber >> 8);
    middle[5] = char(status);
    r += middle;
    for (int i = 0; i < 4; ++i) r += char((number >> (8 * i)) & 0xFF);
    return r;
}
