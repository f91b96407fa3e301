// The link's life: its state when new, IdleTimer clearing a partial report
// after a quiet second, the state it keeps across closing and reopening, a
// device that disappears under it, and the port freed when it is destroyed.
#include "link_fixture.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <memory>

class TestLinkLifecycle : public QObject {
    Q_OBJECT
private slots:
    void newLink() {
        TTurniket link;
        QCOMPARE(link.OpenStatus(), osUnknown);
        QCOMPARE(link.SendStatus(), ssUnknown);
        QCOMPARE(link.ReaderStatus(), rsUnknown);
        QCOMPARE(link.ReadDataStatus(), rdsUnknown);
        QCOMPARE(int(link.OpenStatus()), 0);
        QCOMPARE(int(link.SendStatus()), 0);
        QCOMPARE(int(link.ReaderStatus()), 0);
        QCOMPARE(int(link.ReadDataStatus()), 0);
        QCOMPARE(link.Invers(), isNotInvers);
        QCOMPARE(link.ExchangeID, 0.0);
        QCOMPARE(link.Port(), QStringLiteral("COM1"));
        QVERIFY(!link.Connected());
        COMPARE_BYTES(link.RxBuffer(), std::string());
        QCOMPARE(link.Parser().Cards().CardStage(), 0);
        QVERIFY(!link.Parser().Cards().DataErrorFlag());

        QVERIFY(link.IdleTimer());
        QVERIFY(link.IdleTimer()->isActive());
        QVERIFY(!link.IdleTimer()->isSingleShot()); // keeps clearing while the line is quiet
        QCOMPARE(link.IdleTimer()->interval(), 1000);
        QVERIFY(link.PollTimer());
        QVERIFY(!link.PollTimer()->isActive());
        QCOMPARE(link.PollTimer()->interval(), 500);
        QVERIFY(!link.OnEvent);
    }

    void clearRxBuffer_data() {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("IdleTimer ticks between: OPE1 recognised")
            << true << QStringList{ev("ControlProxod", osProxodOutOk)};
        QTest::newRow("no tick: the stray PX hides OPE1") << false << QStringList{};
    }
    // ClearRxBuffer ticked by hand resynchronises the stream.
    void clearRxBuffer() {
        QFETCH(bool, tick);
        QFETCH(QStringList, events);
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QVERIFY(f.deliver("PX"));
        COMPARE_BYTES(f.link.RxBuffer(), "PX");
        if (tick) {
            f.link.ClearRxBuffer(f.link.IdleTimer());
            COMPARE_BYTES(f.link.RxBuffer(), std::string());
            QVERIFY(f.link.IdleTimer()->isActive());
        }
        QVERIFY(f.deliver("OPE1"));
        QCOMPARE(rec.list(), events);
    }

    // Every notification restarts IdleTimer; a quiet second after the last
    // one, its tick empties the buffer.
    void quietSecondClearsPartialReport() {
        LinkOnPty f;
        f.open();
        QSignalSpy idleTicks(f.link.IdleTimer(), &QTimer::timeout);
        QVERIFY(f.deliver("P"));
        QVERIFY(QTest::qWaitFor([&] { return f.link.IdleTimer()->remainingTime() <= 600; }, 3000));
        const int leftBefore = f.link.IdleTimer()->remainingTime();
        QCOMPARE(idleTicks.count(), 0);

        QVERIFY(f.deliver("X"));
        const int leftAfter = f.link.IdleTimer()->remainingTime();
        QVERIFY2(leftAfter > leftBefore,
                 qPrintable(QStringLiteral("remaining %1 ms before the notification, %2 ms after")
                                .arg(leftBefore)
                                .arg(leftAfter)));
        COMPARE_BYTES(f.link.RxBuffer(), "PX");

        bool emptiedBeforeTick = false;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (idleTicks.count() == 0 && f.link.RxBuffer().empty()) emptiedBeforeTick = true;
                return idleTicks.count() > 0;
            },
            3000));
        QVERIFY(!emptiedBeforeTick);
        QCOMPARE(idleTicks.count(), 1);
        COMPARE_BYTES(f.link.RxBuffer(), std::string());
        QVERIFY(f.link.IdleTimer()->isActive());
    }

    // A notification whose reads fail (the port was closed meanwhile) still
    // restarts IdleTimer, appends nothing and raises nothing.
    void failedReadsAreSwallowed() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QVERIFY(f.deliver("OPE"));
        f.link.Close();
        QVERIFY(QTest::qWaitFor([&] { return f.link.IdleTimer()->remainingTime() <= 900; }, 3000));
        const int leftBefore = f.link.IdleTimer()->remainingTime();

        f.link.TurniketRxChar(&f.link, 3);

        QVERIFY(f.link.IdleTimer()->remainingTime() > leftBefore);
        COMPARE_BYTES(f.link.RxBuffer(), "OPE");
        QVERIFY(rec.events.empty());
    }

    // Statuses and the card-data stage stay as the last reports left them:
    // a card report alone after reopening is taken, as stage 4 awaits it.
    void reopeningKeepsStatusesAndCardStage() {
        LinkOnPty f(isInvers);
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QVERIFY(f.deliver("OPE1ERS1PXD1D1O1"));
        QCOMPARE(f.link.Parser().Cards().CardStage(), 4);

        f.link.Close();
        QVERIFY(!f.link.Connected());
        f.open();
        QVERIFY(f.link.Connected());
        QCOMPARE(f.link.OpenStatus(), osProxodOutOk);
        QCOMPARE(f.link.ReaderStatus(), rsReaderErrorOut);
        QCOMPARE(f.link.SendStatus(), ssProxodOut);
        QCOMPARE(f.link.Parser().Cards().CardStage(), 4);

        rec.events.clear();
        QVERIFY(f.deliver(cardReport('2', 300, 0, 0x01020304)));
        QCOMPARE(rec.list(), QStringList{ev("CardData", rdsRxDataIn)});
        QCOMPARE(QString::fromStdString(rec.events[0].card.CardId), QStringLiteral("01020304"));
        QCOMPARE(f.link.ReadDataStatus(), rdsRxDataIn);
        QCOMPARE(f.link.OpenStatus(), osProxodOutOk);
    }

    // The controller's side goes away while the link is open: the link hears
    // of it once, its port is closed, and the process does not spin on the
    // dead device.
    void deviceDisappears() {
        LinkOnPty f;
        f.open();
        auto* serial = f.link.findChild<QSerialPort*>();
        QVERIFY(serial);
        QSignalSpy lost(&f.link, &TCustomComPort::LineLost);
        QSignalSpy errors(serial, &QSerialPort::errorOccurred);

        f.peer.closeMaster();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 3000);
        QCOMPARE(lost.at(0).at(0).toString(), f.peer.slavePath());
        QVERIFY(!f.link.Connected());
        const int errorsAtLoss = int(errors.count());
        QVERIFY2(errorsAtLoss >= 1 && errorsAtLoss <= 4,
                 qPrintable(QStringLiteral("%1 port errors before the port was closed").arg(errorsAtLoss)));

        // Half a second of a running event loop with the dead device.
        const std::clock_t cpuBefore = std::clock();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(500);
        const double cpuMs = 1000.0 * double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        const double share = cpuMs / double(std::max<qint64>(wall.elapsed(), 1));

        QCOMPARE(lost.count(), 1);
        QCOMPARE(int(errors.count()), errorsAtLoss);
        QVERIFY(f.notifications.isEmpty());
        QVERIFY2(share < 0.5, qPrintable(QStringLiteral("the process used %1 of the CPU while idle").arg(share)));

        // The link is now a closed port: commands keep their closed-port rules.
        f.link.SingleEntry();
        f.link.LockTurniket();
        QVERIFY_THROWS_EXCEPTION(EComPort, f.link.RequestVersion());
    }

    // Destroying an open link closes its port: another port object can take
    // the device (use is exclusive while the link holds it).
    void destroyingTheLinkFreesThePort() {
        PtyPeer peer;
        auto link = std::make_unique<TTurniket>();
        link->SetPort(peer.slavePath());
        link->Open();
        TComPort other;
        other.SetPort(peer.slavePath());
        QVERIFY_THROWS_EXCEPTION(EComPort, other.Open());

        link.reset();
        other.Open();
        QVERIFY(other.Connected());
        other.WriteStr("A20");
        COMPARE_BYTES(str(peer.readExactly(3)), "A20");
    }
};

QTEST_GUILESS_MAIN(TestLinkLifecycle)
#include "tst_link_lifecycle.moc"
