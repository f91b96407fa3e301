// The presence poll: "TUR" arms PollTimer; "NIKET" in time gives tsOk, no
// answer gives exactly one tsNot from PollTimeout, which also drops whatever
// partial report is waiting.
#include "link_fixture.h"

#include <QSignalSpy>
#include <QTest>

class TestLinkPoll : public QObject {
    Q_OBJECT
private slots:
    void answeredPollGivesOkAndNoTimeout() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QSignalSpy pollTicks(f.link.PollTimer(), &QTimer::timeout);
        QTimer pastAnswerTime; // the poll's whole answer time and some
        pastAnswerTime.setSingleShot(true);

        f.link.PollTurniket();
        pastAnswerTime.start(TTurniket::kPollIntervalMs + 200);
        COMPARE_BYTES(str(f.sent(3)), "TUR");
        QVERIFY(f.link.PollTimer()->isActive());

        QVERIFY(f.deliver("NIKET"));
        QCOMPARE(rec.list(), QStringList{ev("ControlTurniket", tsOk)});
        QCOMPARE(rec.events[0].sender, &f.link);
        QVERIFY(!f.link.PollTimer()->isActive());

        QVERIFY(QTest::qWaitFor([&] { return !pastAnswerTime.isActive(); }, 3000));
        QCOMPARE(rec.list(), QStringList{ev("ControlTurniket", tsOk)});
        QCOMPARE(pollTicks.count(), 0);
    }

    void niketWithoutPollStillGivesOk() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QVERIFY(f.deliver("NIKET"));
        QCOMPARE(rec.list(), QStringList{ev("ControlTurniket", tsOk)});
        QVERIFY(!f.link.PollTimer()->isActive());
        COMPARE_BYTES(f.link.RxBuffer(), std::string());
    }

    void pollTimeout_data() {
        QTest::addColumn<bool>("handlerAssigned");
        QTest::newRow("ControlTurniket assigned") << true;
        QTest::newRow("no handler") << false;
    }
    // PollTimeout ticked by hand: the timer stops, tsNot is raised with the
    // partial report still in the buffer, then the buffer is emptied.
    void pollTimeout() {
        QFETCH(bool, handlerAssigned);
        LinkOnPty f;
        EventRecorder rec;
        if (handlerAssigned) rec.bindAll(f.link);
        f.open();
        f.link.PollTurniket();
        COMPARE_BYTES(str(f.sent(3)), "TUR");
        QVERIFY(f.deliver("PX"));

        f.link.PollTimeout(f.link.PollTimer());

        QVERIFY(!f.link.PollTimer()->isActive());
        COMPARE_BYTES(f.link.RxBuffer(), std::string());
        if (handlerAssigned) {
            QCOMPARE(rec.list(), QStringList{ev("ControlTurniket", tsNot)});
            QCOMPARE(rec.events[0].sender, &f.link);
            COMPARE_BYTES(rec.events[0].buffer, "PX");
        }
    }

    void unansweredPollTimesOutOnce() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QSignalSpy pollTicks(f.link.PollTimer(), &QTimer::timeout);
        QSignalSpy idleTicks(f.link.IdleTimer(), &QTimer::timeout);

        f.link.PollTurniket();
        COMPARE_BYTES(str(f.sent(3)), "TUR");
        QVERIFY(f.deliver("PX")); // restarts IdleTimer: it cannot tick before the poll ends

        QTRY_COMPARE_WITH_TIMEOUT(rec.list(), QStringList{ev("ControlTurniket", tsNot)}, 3000);
        QCOMPARE(pollTicks.count(), 1);
        QCOMPARE(idleTicks.count(), 0);
        COMPARE_BYTES(rec.events[0].buffer, "PX");
        COMPARE_BYTES(f.link.RxBuffer(), std::string()); // emptied by the timeout
        QVERIFY(!f.link.PollTimer()->isActive()); // so no second tsNot can follow
    }

    // The second poll finds the first one's timer running and leaves it be:
    // one tsNot, counted from the first poll.
    void secondPollDoesNotRestartTheTimer() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        f.open();
        QSignalSpy pollTicks(f.link.PollTimer(), &QTimer::timeout);

        f.link.PollTurniket();
        COMPARE_BYTES(str(f.sent(3)), "TUR");
        // About 300 ms later, with the first poll unanswered.
        QVERIFY(QTest::qWaitFor([&] { return f.link.PollTimer()->remainingTime() <= 200; }, 3000));
        QVERIFY(f.link.PollTimer()->isActive());
        QVERIFY(rec.events.empty());
        const int leftBefore = f.link.PollTimer()->remainingTime();

        f.link.PollTurniket();
        // A restarted timer would fire a full interval after this point.
        QTimer restartedWouldFire;
        restartedWouldFire.setSingleShot(true);
        restartedWouldFire.start(TTurniket::kPollIntervalMs - 100);
        const int leftAfter = f.link.PollTimer()->remainingTime();
        COMPARE_BYTES(str(f.sent(3)), "TUR");
        QVERIFY2(leftAfter <= leftBefore,
                 qPrintable(QStringLiteral("remaining %1 ms before the second poll, %2 ms after")
                                .arg(leftBefore)
                                .arg(leftAfter)));

        QTRY_COMPARE_WITH_TIMEOUT(rec.list(), QStringList{ev("ControlTurniket", tsNot)}, 3000);
        QVERIFY2(restartedWouldFire.isActive(), "the tsNot came a full interval after the second poll");
        QCOMPARE(pollTicks.count(), 1);
        QVERIFY(!f.link.PollTimer()->isActive());
    }

    // The write fails, the caller hears of it, and the timer still runs out,
    // so the turnstile is reported absent.
    void pollOnClosedPortThrowsAndStillTimesOut() {
        LinkOnPty f;
        EventRecorder rec;
        rec.bindAll(f.link);
        QVERIFY(!f.link.Connected());

        QVERIFY_THROWS_EXCEPTION(EComPort, f.link.PollTurniket());
        QVERIFY(f.link.PollTimer()->isActive());

        QTRY_COMPARE_WITH_TIMEOUT(rec.list(), QStringList{ev("ControlTurniket", tsNot)}, 3000);
        QVERIFY(!f.link.PollTimer()->isActive());
    }
};

QTEST_GUILESS_MAIN(TestLinkPoll)
#include "tst_link_poll.moc"
