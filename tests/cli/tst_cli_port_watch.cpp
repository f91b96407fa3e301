// One watched port (a link session with watch's reopen policy), lost and
// found again, driven by the test: a pseudo-terminal plays the adapter,
// closing its master side pulls it, and the reopening is stepped by hand
// instead of waiting for the retry timer.
#include "link_session.h"
#include "pty_peer.h"
#include "watch_record.h"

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

void Listen(LinkSession& watch, Heard& heard) {
    QObject::connect(&watch, &LinkSession::sessionEvent, [&heard](const SessionEvent& e) {
        if (const auto* report = std::get_if<LinkEvent>(&e)) heard.events << *report;
        if (std::holds_alternative<LineLost>(e)) heard.changes << PortChange::Lost;
        if (std::holds_alternative<LineBack>(e)) heard.changes << PortChange::Back;
    });
}

// watch's policy: a lookup for a serial number, none for other names.
ReopenPolicy Policy(std::function<std::optional<QString>()> locate = {}) { return {kNeverMs, std::move(locate)}; }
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
        LinkSession watch;
        watch.SetReopen(Policy([&] { return pluggedAt; }));
        Heard heard;
        Listen(watch, heard);
        QVERIFY(!watch.Open(first->slavePath()));

        QVERIFY(first->write("PXD2"));
        QVERIFY(QTest::qWaitFor([&] { return heard.events.size() == 1; }, kPatienceMs));
        QCOMPARE(std::get<ControlSend>(heard.events.at(0)).SendStatus, ssProxodIn);

        first->closeMaster();
        QVERIFY(QTest::qWaitFor([&] { return !heard.changes.isEmpty(); }, kPatienceMs));
        QCOMPARE(heard.changes, QList<PortChange>{PortChange::Lost});
        QVERIFY(watch.Reopening());
        QCOMPARE(watch.Port(), first->slavePath()); // the loss names the device that went

        // Not plugged in: nothing opens, nothing is said.
        watch.TryReopen();
        QVERIFY(watch.Reopening());
        QCOMPARE(heard.changes.size(), 1);

        pluggedAt = second.slavePath();
        watch.TryReopen();
        QVERIFY(!watch.Reopening());
        QCOMPARE(heard.changes, (QList<PortChange>{PortChange::Lost, PortChange::Back}));
        QCOMPARE(watch.Port(), second.slavePath());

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
        LinkSession watch;
        watch.SetReopen(Policy());
        Heard heard;
        Listen(watch, heard);
        QVERIFY(!watch.Open(link));

        // Pulled: the name goes first, then the line.
        QVERIFY(QFile::remove(link));
        first.reset();
        QVERIFY(QTest::qWaitFor([&] { return !heard.changes.isEmpty(); }, kPatienceMs));
        for (int i = 0; i < 3; ++i) watch.TryReopen();
        QVERIFY(watch.Reopening());
        QCOMPARE(heard.changes, QList<PortChange>{PortChange::Lost});

        PtyPeer second;
        QVERIFY(pointAt(second));
        watch.TryReopen();
        QCOMPARE(heard.changes, (QList<PortChange>{PortChange::Lost, PortChange::Back}));
        QCOMPARE(watch.Port(), link);
        QVERIFY(second.write("PXD1"));
        QVERIFY(QTest::qWaitFor([&] { return !heard.events.isEmpty(); }, kPatienceMs));
        QCOMPARE(std::get<ControlSend>(heard.events.at(0)).SendStatus, ssProxodOut);
    }
};

QTEST_GUILESS_MAIN(PortWatchTest)
#include "tst_cli_port_watch.moc"
