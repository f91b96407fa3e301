// One watched port, lost and found again, driven by the test: a
// pseudo-terminal plays the adapter, closing its master side pulls it, and
// the reopening is stepped by hand instead of waiting for the retry timer.
#include "port_watch.h"
#include "pty_peer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {
constexpr int kPatienceMs = 20'000;
// Long enough never to fire during a test: each reopening is stepped here.
constexpr int kNeverMs = 3'600'000;

struct Heard {
    QList<LinkEvent> events;
    QList<PortChange> changes;
};

void Listen(PortWatch& watch, Heard& heard) {
    watch.OnEvent = [&heard](const LinkEvent& e) { heard.events << e; };
    watch.OnChange = [&heard](PortChange c) { heard.changes << c; };
}
} // namespace

class PortWatchTest : public QObject {
    Q_OBJECT
private slots:
    // A port named by something that is looked up again (a USB serial
    // number) comes back on the device the lookup names now, and the link
    // reads and writes there.
    void reopensWhereTheLookupPoints() {
        auto first = std::make_unique<PtyPeer>();
        PtyPeer second;
        std::optional<QString> pluggedAt; // nothing plugged in yet
        PortWatch watch(QStringLiteral("serial:A1B2C3"), first->slavePath(), [&] { return pluggedAt; }, kNeverMs);
        Heard heard;
        Listen(watch, heard);
        QVERIFY(!watch.Open());

        QVERIFY(first->write("PXD2"));
        QVERIFY(QTest::qWaitFor([&] { return heard.events.size() == 1; }, kPatienceMs));
        QCOMPARE(std::get<ControlSend>(heard.events.at(0)).SendStatus, ssProxodIn);

        first->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return !heard.changes.isEmpty(); }, kPatienceMs));
        QCOMPARE(heard.changes, QList<PortChange>{PortChange::Lost});
        QVERIFY(watch.Lost());
        QCOMPARE(watch.Device(), first->slavePath()); // the loss names the device that went

        // Not plugged in: nothing opens, nothing is said.
        watch.TryReopen();
        QVERIFY(watch.Lost());
        QCOMPARE(heard.changes.size(), 1);

        pluggedAt = second.slavePath();
        watch.TryReopen();
        QVERIFY(!watch.Lost());
        QCOMPARE(heard.changes, (QList<PortChange>{PortChange::Lost, PortChange::Back}));
        QCOMPARE(watch.Device(), second.slavePath());

        // The new line carries both ways.
        QVERIFY(second.write("ERS2"));
        QVERIFY(QTest::qWaitFor([&] { return heard.events.size() == 2; }, kPatienceMs));
        QCOMPARE(std::get<ControlReader>(heard.events.at(1)).ReaderStatus, rsReaderErrorIn);
        watch.Link().PollTurniket();
        QCOMPARE(second.readExactly(3), QByteArray("TUR"));
    }

    // Without a lookup the same name is tried again (a by-path link that
    // udev takes away with the adapter and makes again for the next one):
    // nothing opens while it is gone, and the new device behind it is
    // opened once it is back.
    void retriesTheSameNameUntilItOpens() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("jig-socket-1"));
        auto pointAt = [&](const PtyPeer& peer) {
            return QFile::link(peer.slavePath(), link);
        };
        auto first = std::make_unique<PtyPeer>();
        QVERIFY(pointAt(*first));
        PortWatch watch(link, link, {}, kNeverMs);
        Heard heard;
        Listen(watch, heard);
        QVERIFY(!watch.Open());

        // Pulled: the name goes first, then the line.
        QVERIFY(QFile::remove(link));
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return !heard.changes.isEmpty(); }, kPatienceMs));
        for (int i = 0; i < 3; ++i) watch.TryReopen();
        QVERIFY(watch.Lost());
        QCOMPARE(heard.changes, QList<PortChange>{PortChange::Lost});

        PtyPeer second;
        QVERIFY(pointAt(second));
        watch.TryReopen();
        QCOMPARE(heard.changes, (QList<PortChange>{PortChange::Lost, PortChange::Back}));
        QCOMPARE(watch.Device(), link);
        QVERIFY(second.write("PXD1"));
        QVERIFY(QTest::qWaitFor([&] { return !heard.events.isEmpty(); }, kPatienceMs));
        QCOMPARE(std::get<ControlSend>(heard.events.at(0)).SendStatus, ssProxodOut);
    }
};

QTEST_GUILESS_MAIN(PortWatchTest)
#include "tst_cli_port_watch.moc"
