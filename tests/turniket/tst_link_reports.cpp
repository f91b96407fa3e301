// The controller's reports through the real port: parsed whole, split across
// notifications and several to a write; events raised by the link as Sender
// only where a handler is assigned; a throwing handler reaches the
// application's error display without losing the characters behind it; a
// handler that answers at once with a command, nested inside the parser;
// several reports of one read, a handler with an event loop of its own, and
// one that closes the port.
#include "link_fixture.h"
#include "error_display_app.h"

#include <QApplication>
#include <QTest>

#include <functional>
#include <stdexcept>

Q_DECLARE_METATYPE(TInversStatus)

namespace {

// Makes the link's handler throw after it has run for an event of the named
// kind, the first time only.
void throwOnce(TTurniket& link, const QString& kind, int& thrown) {
    auto inner = link.OnEvent;
    link.OnEvent = [inner, kind, &thrown](QObject* sender, const LinkEvent& e) {
        inner(sender, e);
        if (thrown == 0 && kind == QLatin1String(eventName(e))) {
            ++thrown;
            throw std::runtime_error("handler failed");
        }
    };
}

// Card number 0x0A0B0C0D, short number 300, status byte 7.
const QByteArray kCardReport1 = cardReport('1', 300, 7, 0x0A0B0C0D);
} // namespace

class TestLinkReports : public QObject {
    Q_OBJECT
private slots:
    void init() { app()->shown.clear(); }

    void reportsThroughThePort_data() {
        QTest::addColumn<QByteArrayList>("pieces");
        QTest::addColumn<TInversStatus>("invers");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QList<int>>("notifications");
        QTest::addColumn<QByteArray>("bufferAfter");

        const QStringList opeOut{ev("ControlProxod", osProxodOutOk)};
        QTest::newRow("OPE1 whole, isInvers")
            << QByteArrayList{"OPE1"} << isInvers << opeOut << QList<int>{4} << QByteArray();
        QTest::newRow("OPE1 whole, isNotInvers")
            << QByteArrayList{"OPE1"} << isNotInvers << QStringList{ev("ControlProxod", osProxodInOk)}
            << QList<int>{4} << QByteArray();
        QTest::newRow("OPE1 one character per notification")
            << QByteArrayList{"O", "P", "E", "1"} << isInvers << opeOut << QList<int>{1, 1, 1, 1}
            << QByteArray();
        QTest::newRow("OPE1 then OPE2 in one write")
            << QByteArrayList{"OPE1OPE2"} << isInvers
            << QStringList{ev("ControlProxod", osProxodOutOk), ev("ControlProxod", osProxodInOk)}
            << QList<int>{8} << QByteArray();
        QTest::newRow("reports split across notifications")
            << QByteArrayList{"PX", "D2AK", "O2"} << isInvers
            << QStringList{ev("ControlSend", ssProxodIn), ev("ControlSend", ssAKO2)} << QList<int>{2, 4, 2}
            << QByteArray();
        QTest::newRow("every kind of report in one write")
            << QByteArrayList{"ERS1AKO1V123NIKETMOD4OKOK1OKOK2"} << isInvers
            << QStringList{ev("ControlReader", rsReaderErrorOut), ev("ControlSend", ssAKO1),
                           ev("ControlVersion"), ev("ControlTurniket", tsOk), ev("ControlSend", ssMod4),
                           ev("ControlProxod", osKeyMFOk)}
            << QList<int>{31} << QByteArray();
        QTest::newRow("card dialogue with 0x00 bytes, isInvers")
            << QByteArrayList{"D1O1" + kCardReport1} << isInvers
            << QStringList{ev("CardData", rdsRxDataOut)} << QList<int>{28} << QByteArray();
        QTest::newRow("stray character hides the report")
            << QByteArrayList{"XOPE1"} << isInvers << QStringList{} << QList<int>{5} << QByteArray("XOPE1");
        QTest::newRow("partial report waits for its end")
            << QByteArrayList{"OPE"} << isInvers << QStringList{} << QList<int>{3} << QByteArray("OPE");
    }
    void reportsThroughThePort() {
        QFETCH(QByteArrayList, pieces);
        QFETCH(TInversStatus, invers);
        QFETCH(QStringList, events);
        QFETCH(QList<int>, notifications);
        QFETCH(QByteArray, bufferAfter);

        LinkOnPty f(invers);
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QVERIFY(f.deliverPieces(pieces));

        QCOMPARE(rec.list(), events);
        QCOMPARE(f.notifications, notifications);
        COMPARE_BYTES(f.link.RxBuffer(), str(bufferAfter));
        for (const RecordedEvent& e : rec.events) {
            QCOMPARE(e.sender, &f.link);
            // The status is stored before its event is raised.
            if (e.property >= 0) QCOMPARE(e.property, e.value);
            if (e.name == QLatin1String("ControlVersion")) COMPARE_BYTES(e.ver, "123");
            if (e.name == QLatin1String("CardData")) {
                QCOMPARE(QString::fromStdString(e.card.CardId), QStringLiteral("0A0B0C0D"));
                QCOMPARE(e.card.IntCardId, 300);
                QCOMPARE(e.card.Status_Card, 7);
                QCOMPARE(e.card.MarkCnt, 0);
                QCOMPARE(e.card.SessionID, 0);
                COMPARE_BYTES(e.card.Marks, std::string());
                QCOMPARE(e.card.fDataError, false);
            }
        }
    }

    void unassignedEventsStillSetTheirStatus_data() {
        QTest::addColumn<bool>("withHandler");
        QTest::newRow("no handler") << false;
        QTest::newRow("a handler that takes send reports only") << true;
    }
    // Every report sets its property, whether a handler takes its event or
    // none is assigned.
    void unassignedEventsStillSetTheirStatus() {
        QFETCH(bool, withHandler);
        LinkOnPty f(isInvers);
        QStringList seen;
        if (withHandler)
            f.link.OnEvent = [&](QObject*, const LinkEvent& e) {
                if (const auto* send = std::get_if<ControlSend>(&e)) seen << ev("ControlSend", send->SendStatus);
            };
        f.open();
        QVERIFY(f.deliver("OPE1ERS1PXD1V123NIKETD1O1" + cardReport('2', 1, 0, 1)));

        QCOMPARE(seen, withHandler ? QStringList{ev("ControlSend", ssProxodOut)} : QStringList{});
        QCOMPARE(f.link.OpenStatus(), osProxodOutOk);
        QCOMPARE(f.link.ReaderStatus(), rsReaderErrorOut);
        QCOMPARE(f.link.SendStatus(), ssProxodOut);
        QCOMPARE(f.link.ReadDataStatus(), rdsRxDataIn);
        COMPARE_BYTES(f.link.RxBuffer(), std::string());
        QVERIFY(app()->shown.isEmpty());
    }

    void throwingHandler_data() {
        QTest::addColumn<QString>("thrower");
        QTest::addColumn<QByteArray>("report");
        QTest::addColumn<QString>("reportEvent");
        QTest::newRow("ControlProxod on OPE1") << "ControlProxod" << QByteArray("OPE1")
                                               << ev("ControlProxod", osProxodOutOk);
        QTest::newRow("ControlVersion on V123") << "ControlVersion" << QByteArray("V123") << ev("ControlVersion");
        QTest::newRow("ControlTurniket on NIKET") << "ControlTurniket" << QByteArray("NIKET")
                                                  << ev("ControlTurniket", tsOk);
        QTest::newRow("CardData on the card report")
            << "CardData" << QByteArray("D1O1" + kCardReport1) << ev("CardData", rdsRxDataOut);
    }
    // The exception ends the notification and reaches the application's
    // error display; the characters behind the report are parsed from the
    // next notification, and the stream goes on.
    void throwingHandler() {
        QFETCH(QString, thrower);
        QFETCH(QByteArray, report);
        QFETCH(QString, reportEvent);

        LinkOnPty f(isInvers);
        EventRecorder rec;
        rec.bindAll(f.link);
        int thrown = 0;
        throwOnce(f.link, thrower, thrown);
        f.open();

        const QByteArray behind("OPE2AKO1");
        QVERIFY(f.deliver(report + behind));

        QCOMPARE(thrown, 1);
        QCOMPARE(app()->shown, QStringList{"handler failed"});
        QCOMPARE(rec.list(),
                 (QStringList{reportEvent, ev("ControlProxod", osProxodInOk), ev("ControlSend", ssAKO1)}));
        QCOMPARE(f.notifications, (QList<int>{int(report.size() + behind.size()), int(behind.size())}));
        COMPARE_BYTES(f.link.RxBuffer(), std::string());

        QVERIFY(f.deliver("PXD1"));
        QCOMPARE(rec.list().last(), ev("ControlSend", ssProxodOut));
        QCOMPARE(app()->shown.size(), 1);
    }

    void handlerAnswersWithCommand_data() {
        QTest::addColumn<QString>("answerOn");
        QTest::addColumn<QByteArray>("trigger");
        QTest::addColumn<QByteArray>("grant");
        QTest::addColumn<QByteArray>("bufferInHandler");
        QTest::addColumn<QString>("triggerEvent");
        // The card report empties the buffer before CardData is raised.
        QTest::newRow("CardEntry from CardData")
            << "CardData" << QByteArray("D1O1" + kCardReport1) << QByteArray::fromHex("413235")
            << QByteArray() << ev("CardData", rdsRxDataOut);
        // A fixed report is still in the buffer while its event runs.
        QTest::newRow("SingleEntry from ControlSend")
            << "ControlSend" << QByteArray("PXD1") << QByteArray::fromHex("413230") << QByteArray("PXD1")
            << ev("ControlSend", ssProxodOut);
    }
    // The handler sends a direction command nested inside the parser, with
    // further characters still waiting in the port: the grant goes out, the
    // buffer is emptied under the parser, and the waiting characters are
    // parsed from the empty buffer in the same notification.
    void handlerAnswersWithCommand() {
        QFETCH(QString, answerOn);
        QFETCH(QByteArray, trigger);
        QFETCH(QByteArray, grant);
        QFETCH(QByteArray, bufferInHandler);
        QFETCH(QString, triggerEvent);

        LinkOnPty f(isInvers);
        EventRecorder rec;
        rec.bindAll(f.link);
        std::string before, after;
        int waiting = -1;
        int depthInHandler = -1;
        auto answer = [&](void (TTurniket::*command)()) {
            before = f.link.RxBuffer();
            waiting = f.link.InputCount();
            depthInHandler = f.depth;
            (f.link.*command)();
            after = f.link.RxBuffer();
        };
        f.link.OnEvent = [&](QObject* s, const LinkEvent& e) {
            rec.record(s, e);
            if (answerOn != QLatin1String(eventName(e))) return;
            if (std::holds_alternative<CardData>(e))
                answer(&TTurniket::CardEntry);
            else if (eventValue(e) == ssProxodOut)
                answer(&TTurniket::SingleEntry);
        };
        f.open();

        const QByteArray behind("OPE2AKO1");
        QVERIFY(f.deliver(trigger + behind));

        COMPARE_BYTES(str(f.sent(3)), str(grant));
        COMPARE_BYTES(before, str(bufferInHandler));
        COMPARE_BYTES(after, std::string());
        QCOMPARE(waiting, int(behind.size()));
        QCOMPARE(depthInHandler, 1);
        QCOMPARE(f.deepest, 1); // the write inside the handler raised no nested notification
        QCOMPARE(rec.list(),
                 (QStringList{triggerEvent, ev("ControlProxod", osProxodInOk), ev("ControlSend", ssAKO1)}));
        QCOMPARE(f.notifications, QList<int>{int(trigger.size() + behind.size())});
        COMPARE_BYTES(f.link.RxBuffer(), std::string());
        QVERIFY(app()->shown.isEmpty());
    }

    // Several reports read in one notification are parsed one after the
    // other: each raised in order, and a card's grant is on the line before
    // the next report is parsed, the characters behind it still counted as
    // waiting.
    void reportsOfOneReadEachAfterTheGrantBeforeThem() {
        LinkOnPty f(isInvers);
        EventRecorder rec;
        rec.bindAll(f.link);
        const QByteArray card1 = "D1O1" + kCardReport1;
        const QByteArray card2 = "D1O1" + cardReport('1', 301, 0, 0x0A0B0C0E);
        const QByteArray chunk = card1 + "PXD1" + card2 + "AKO1";
        QStringList onLineAt; // the controller's bytes when each event came, after the card's grant
        QList<int> waitingAt;
        QByteArray onLine;
        f.link.OnEvent = [&](QObject* s, const LinkEvent& e) {
            rec.record(s, e);
            waitingAt << f.link.InputCount();
            if (!std::holds_alternative<CardData>(e)) {
                onLine += f.peer.readAvailable();
                onLineAt << hex(onLine);
                return;
            }
            f.link.CardEntry();
            onLine += f.peer.readExactly(3); // the grant is out when the command returns
            onLineAt << hex(onLine);
        };
        f.open();
        QVERIFY(f.deliver(chunk));

        QCOMPARE(f.notifications, QList<int>{int(chunk.size())});
        QCOMPARE(rec.list(), (QStringList{ev("CardData", rdsRxDataOut), ev("ControlSend", ssProxodOut),
                                          ev("CardData", rdsRxDataOut), ev("ControlSend", ssAKO1)}));
        const QByteArray grant = QByteArray::fromHex("413235");
        QCOMPARE(onLineAt, (QStringList{hex(grant), hex(grant), hex(grant + grant), hex(grant + grant)}));
        QCOMPARE(waitingAt, (QList<int>{int(chunk.size() - card1.size()), int(card2.size() + 4), 4, 0}));
        QCOMPARE(f.link.InputCount(), 0);
        QVERIFY(app()->shown.isEmpty());
    }

    // A handler that runs an event loop of its own (as a box does) is not
    // notified again inside it: characters that come meanwhile wait until it
    // has returned and the rest of the first read has been parsed.
    void handlerWithItsOwnEventLoopIsNotEnteredAgain() {
        LinkOnPty f(isInvers);
        EventRecorder rec;
        bool nested = false;
        rec.bindAll(f.link);
        auto record = f.link.OnEvent;
        f.link.OnEvent = [&](QObject* s, const LinkEvent& e) {
            record(s, e);
            if (nested) return;
            nested = true;
            QVERIFY(f.peer.write("AKO1"));
            QVERIFY(f.peer.waitUntilWaiting(4));
            QTest::qWait(200); // the event loop turns; the port reads the characters
            QCOMPARE(f.link.InputCount(), 8); // "OPE2" read with the report, "AKO1" come since
        };
        f.open();
        QVERIFY(f.deliver("OPE1OPE2"));
        QTRY_COMPARE(rec.list().size(), 3);

        QCOMPARE(rec.list(), (QStringList{ev("ControlProxod", osProxodOutOk), ev("ControlProxod", osProxodInOk),
                                          ev("ControlSend", ssAKO1)}));
        QCOMPARE(f.notifications, (QList<int>{8, 4}));
        QCOMPARE(f.deepest, 1);
        QVERIFY(app()->shown.isEmpty());
    }

    // A handler that closes the port ends the notification's parsing: the
    // characters read with its report belong to the closed line, and a line
    // opened again starts from what comes on it.
    void handlerThatClosesThePortDropsWhatFollows() {
        LinkOnPty f(isInvers);
        EventRecorder rec;
        rec.bindAll(f.link);
        auto record = f.link.OnEvent;
        f.link.OnEvent = [&](QObject* s, const LinkEvent& e) {
            record(s, e);
            if (rec.events.size() == 1) f.link.Close();
        };
        f.open();
        QVERIFY(f.peer.write("OPE1OPE2"));
        QTRY_COMPARE(f.notifications.size(), 1);
        QTRY_VERIFY(!f.link.Connected());
        QCOMPARE(f.link.InputCount(), 0);
        QCOMPARE(rec.list(), QStringList{ev("ControlProxod", osProxodOutOk)});

        f.open();
        QVERIFY(f.deliver("AKO1"));
        QCOMPARE(rec.list(), (QStringList{ev("ControlProxod", osProxodOutOk), ev("ControlSend", ssAKO1)}));
        QCOMPARE(f.notifications, (QList<int>{8, 4}));
    }
};

int main(int argc, char** argv) {
    ErrorDisplayApp app(argc, argv);
    TestLinkReports test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_link_reports.moc"
