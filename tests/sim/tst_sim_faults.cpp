// Faults on demand: silence, late answers, stray bytes, a corrupted answer,
// noise, and dropping the line.
#include "sim_console.h"
#include "sim_controller.h"
#include "sim_test_support.h"

#include <QtTest>

// Each test arms a fault through console commands, then feeds the controller and checks the exact
// bytes it sends. Every step is given an explicit time in milliseconds.
class TestSimFaults : public QObject {
    Q_OBJECT
private slots:
    void faultsShapeTheAnswers_data();
    void faultsShapeTheAnswers();
    void silentControllerStillSendsWhatTheOperatorAsks();
    void lateAnswerIsDueAfterTheDelay();
    void noiseIsTheSameOnEveryRun();
    void dropAndReopenAreQueuedAtTheirTime();
};

// Unfaulted, TUR is answered NIKET and AVR V1.0. corrupt counts answers from the next one, or from
// the one numbered, and alters one byte of it, the last byte in these rows. stray bytes go out
// once, ahead of the next answer only.
void TestSimFaults::faultsShapeTheAnswers_data() {
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("no fault") << QStringList{} << QByteArray("TURTUR") << QByteArray("NIKETNIKET");
    QTest::newRow("silent") << QStringList{"silent on"} << QByteArray("TURAVRASP") << QByteArray();
    QTest::newRow("silent off again") << QStringList{"silent on", "silent off"} << QByteArray("TUR")
                                      << QByteArray("NIKET");
    QTest::newRow("stray bytes before the next answer only")
        << QStringList{"stray xy"} << QByteArray("TURTUR") << QByteArray("xyNIKETNIKET");
    QTest::newRow("corrupt the next answer")
        << QStringList{"corrupt"} << QByteArray("TURTUR") << QByteArray("NIKE\xD4NIKET");
    QTest::newRow("corrupt the second answer")
        << QStringList{"corrupt 2"} << QByteArray("TURAVRARM") << QByteArray("NIKETV1.\xB0MOD1");
    // The loader's answers are counted the same way, so corrupt 2 lands on its second answer.
    QTest::newRow("corrupt an OK of the loader")
        << QStringList{"corrupt 2"} << QByteArray::fromHex("415350" "4741000000000000000000007863")
        << QByteArray("SPMO\xCB");
    QTest::newRow("stray and corrupt together")
        << QStringList{"stray ?", "corrupt"} << QByteArray("AO1") << QByteArray("?AKO\xB1");
    // While silent, no answer goes out, so the pending corruption is not used up.
    QTest::newRow("silence keeps the corruption for later")
        << QStringList{"silent on", "corrupt"} << QByteArray("TUR") << QByteArray();
    // A line that echoes: each message back ahead of its answer.
    QTest::newRow("echo exact") << QStringList{"echo exact"} << QByteArray("TURAVR")
                                << QByteArray("TURNIKETAVRV1.0");
    // drop 2 loses the echo's second byte, change 3 alters its third, and double 1 sends its first
    // byte twice.
    QTest::newRow("echo, byte lost") << QStringList{"echo drop 2"} << QByteArray("TUR") << QByteArray("TRNIKET");
    QTest::newRow("echo, byte changed") << QStringList{"echo change 3"} << QByteArray("TUR")
                                        << QByteArray("TU\xD2NIKET");
    QTest::newRow("echo, byte doubled") << QStringList{"echo double 1"} << QByteArray("TUR")
                                        << QByteArray("TTURNIKET");
    QTest::newRow("echo off again") << QStringList{"echo exact", "echo off"} << QByteArray("TUR")
                                    << QByteArray("NIKET");
    // Silence holds back the answer, but the echoed message still comes back.
    QTest::newRow("echo while silent") << QStringList{"echo exact", "silent on"} << QByteArray("TUR")
                                       << QByteArray("TUR");
}

// The arming commands must not reply error. Draining at kSettleMs collects answers that are not
// due at time 0.
void TestSimFaults::faultsShapeTheAnswers() {
    QFETCH(QStringList, commands);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    SimController sim;
    SimConsole console(sim);
    for (const QString& c : commands) {
        const std::string reply = console.Execute(c.toStdString(), 0);
        QVERIFY2(reply.rfind("error", 0) != 0, reply.c_str());
    }
    sim.Feed(S(input), 0);
    COMPARE_BYTES(Drain(sim, kSettleMs), expected, input);
}

// Silence mutes only answers to received messages. Reports and cards the operator asks for still
// go out, after nothing from TUR.
void TestSimFaults::silentControllerStillSendsWhatTheOperatorAsks() {
    SimController sim;
    SimConsole console(sim);
    console.Execute("silent on", 0);
    sim.Feed("TUR", 0);
    console.Execute("report PXD1", 0);
    console.Execute("card 2 1 1 0", 0);
    const QList<QByteArray> out = DrainMessages(sim, kSettleMs);
    QCOMPARE(out.size(), 4); // PXD1, D1, O1, POS2...
    QCOMPARE(out[0], QByteArray("PXD1"));
    QCOMPARE(out[1], QByteArray("D1"));
    QVERIFY(out[3].startsWith("POS2"));
}

// delay 250 with TUR fed at 1000 makes NIKET due at 1250, so a drain at 1249 yields nothing.
void TestSimFaults::lateAnswerIsDueAfterTheDelay() {
    SimController sim;
    SimConsole console(sim);
    console.Execute("delay 250", 0);
    sim.Feed("TUR", 1000);
    COMPARE_BYTES(Drain(sim, 1249), QByteArray(), QByteArray("TUR"));
    QCOMPARE(sim.NextDueMs(), std::optional<std::int64_t>(1250));
    COMPARE_BYTES(Drain(sim, 1250), QByteArray("NIKET"), QByteArray("TUR"));
    // A passage report waits for the passage and the delay.
    console.Execute("passdelay 300", 2000);
    sim.Feed("A10", 2000);
    // The grant at 2000 waits passdelay 300 and then delay 250, giving 2550.
    QCOMPARE(sim.NextDueMs(), std::optional<std::int64_t>(2550));
}

// Two separate controllers give the same 16 bytes, so noise does not depend on anything that
// varies between runs.
void TestSimFaults::noiseIsTheSameOnEveryRun() {
    SimController a;
    SimController b;
    a.SendNoise(16, 0);
    b.SendNoise(16, 0);
    const QByteArray noiseA = Drain(a, 0);
    QCOMPARE(noiseA.size(), 16);
    QCOMPARE(noiseA, Drain(b, 0));
    // Noise is not garbage to the controller's own reader: the line goes on.
    a.Feed(S(noiseA) + "TUR", 0);
    QVERIFY(Drain(a, kSettleMs).endsWith("NIKET"));
}

// drop 500 at 1000 is queued in the controller at 1500. after 2000 reopen is held by the console
// until 3000, so the controller's queue stays empty until the console's Poll at 3000 passes the
// reopen to it.
void TestSimFaults::dropAndReopenAreQueuedAtTheirTime() {
    SimController sim;
    SimConsole console(sim);
    console.Execute("drop 500", 1000);
    console.Execute("after 2000 reopen", 1000);
    QCOMPARE(sim.NextDueMs(), std::optional<std::int64_t>(1500));
    std::vector<SimAction> due = sim.TakeDue(1500);
    QCOMPARE(due.size(), std::size_t(1));
    QVERIFY(due[0].kind == SimAction::Kind::DropLine);
    QCOMPARE(console.NextDueMs(), std::optional<std::int64_t>(3000));
    QVERIFY(console.Poll(2999).empty());
    QVERIFY(!sim.NextDueMs());
    console.Poll(3000);
    due = sim.TakeDue(3000);
    QCOMPARE(due.size(), std::size_t(1));
    QVERIFY(due[0].kind == SimAction::Kind::ReopenLine);
}

QTEST_GUILESS_MAIN(TestSimFaults)
#include "tst_sim_faults.moc"
