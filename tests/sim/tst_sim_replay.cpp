// Replaying a byte trace from the controller's side: answers wait for the
// program's bytes and keep their recorded delays, differences are told with
// their trace line, the key's masked bytes match any byte and are never shown.
#include "sim_replay.h"
#include "sim_test_support.h"

#include <QtTest>

namespace {
// A trace of one run: poll and answer, a card and its grant with the passage
// later, the key write, then the line lost.
const char* const kTrace =
    "0.000\t\t--\ttrace started 2026-12-17T07:00:00.000 by turnstile-console (process 1)\n"  // 1
    "10.000\t/dev/pts/3\t--\topened 9600 baud, 8N1, no flow control, DTR and RTS off\n"       // 2
    "100.000\t/dev/pts/3\t>>\t54 55 52\tTUR\n"                                                // 3
    "102.500\t/dev/pts/3\t<<\t4E 49 4B 45 54\tNIKET\n"                                        // 4
    "2000.000\t/dev/pts/3\t<<\t44 31 4F 31\tD1O1\n"                                           // 5
    "2001.000\t/dev/pts/3\t>>\t41 31 35\tA15\n"                                               // 6
    "2301.000\t/dev/pts/3\t<<\t4F 50 45 31\tOPE1\n"                                           // 7
    "3000.000\t/dev/pts/3\t>>\t41 11 40\tA.@\n"                                               // 8
    "3000.100\t/dev/pts/3\t>>\t4B 4D\tKM\n"                                                   // 9
    "3000.200\t/dev/pts/3\t>>\t** ** ** ** ** ** ** ** ** ** ** **\t************\tkey masked\n" // 10
    "3050.000\t/dev/pts/3\t<<\t4F 4B 4F 4B 31 4F 4B 4F 4B 32\tOKOK1OKOK2\n"                    // 11
    "4050.000\t/dev/pts/3\t--\tline lost\n"                                                   // 12
    "4050.100\t/dev/pts/3\t--\tclosed\n";                                                     // 13

// The twelve key bytes the test sends where record 10 is masked. The explicit length is needed
// because the bytes include a zero, which would end a plain C string early.
const std::string kKey("\x0A\x00\x0A\x01\x0A\x02\x0A\x03\x0A\x04\x0A\x05", 12);

// Parses a trace text. A parse error is only logged, and the partly filled script is still
// returned, so the test fails on its own checks.
ReplayScript script(const std::string& text = kTrace) {
    ReplayScript s;
    const std::string error = ReadReplayScript(text, s);
    if (!error.empty()) qWarning("%s", error.c_str());
    return s;
}

// What one TakeDue call gave: the bytes of each Send in order, and the number of DropLine actions.
// Other kinds are ignored.
struct Taken {
    QList<QByteArray> sent;
    int drops = 0;
};

// Takes every action due by nowMs from the replay, which removes them, so a second call at the
// same time returns nothing already taken.
Taken take(SimReplay& r, std::int64_t nowMs) {
    Taken t;
    for (const SimAction& a : r.TakeDue(nowMs)) {
        if (a.kind == SimAction::Kind::Send) t.sent << Q(a.bytes);
        if (a.kind == SimAction::Kind::DropLine) ++t.drops;
    }
    return t;
}
} // namespace

class SimReplayTest : public QObject {
    Q_OBJECT
private slots:
    // Only >> records make up the expected bytes: 3 each for TUR, A15 and A.@, 2 for KM and 12
    // masked key bytes, 23 in all. The five steps are the four << answers and the line-lost event.
    void readsTheSteps() {
        const ReplayScript s = script();
        QCOMPARE(s.runsInFile, 1);
        QCOMPARE(Q(s.expected).left(8), QByteArray("TURA15A\x11"));
        QCOMPARE(s.expected.size(), std::size_t(3 + 3 + 3 + 2 + 12));
        QCOMPARE(int(s.steps.size()), 5);
        QCOMPARE(s.steps[0].afterBytes, std::size_t(3));
        // The answer came at 102.5 and the poll at 100.000, so NIKET waits 2.5 ms after the third
        // byte.
        QCOMPARE(s.steps[0].delayMs, 2.5);
        QCOMPARE(s.steps[1].afterBytes, std::size_t(3)); // unasked: after the answer before
        // D1O1 waits for no new byte. Its delay counts from the answer before it: 2000 − 102.5 =
        // 1897.5.
        QCOMPARE(s.steps[1].delayMs, 1897.5);
        QCOMPARE(s.steps[2].afterBytes, std::size_t(6));
        // OPE1 waits for the sixth byte, the end of A15, and comes 2301 − 2001 = 300 ms after it.
        QCOMPARE(s.steps[2].delayMs, 300.0);
        QCOMPARE(int(s.steps[4].kind), int(SimAction::Kind::DropLine));
        QCOMPARE(s.steps[4].traceLine, 12);
        QCOMPARE(s.ExpectedLine(3), 6);
        QCOMPARE(s.ExpectedLine(11), 10); // the first masked key byte
        // Exactly the 12 masked bytes, indices 11 to 22, match any byte.
        for (std::size_t i = 0; i < s.expected.size(); ++i) QCOMPARE(bool(s.anyByte[i]), i >= 11);
    }

    void answersWaitForTheProgramAndKeepTheirDelays() {
        SimReplay r(script(), false);
        QStringList told;
        r.onReport = [&](const std::string& line) { told << QString::fromStdString(line); };
        // No answer is scheduled until all three poll bytes have come.
        QVERIFY(!r.NextDueMs()); // nothing before the poll
        r.Feed("TU", 50);
        QVERIFY(!r.NextDueMs());
        r.Feed("R", 60);
        // The last poll byte came at 60; 60 + 2.5 gives 62.5, which rounds up to 63.
        QCOMPARE(r.NextDueMs(), std::optional<std::int64_t>(63)); // 2.5 ms, rounded
        QVERIFY(take(r, 62).sent.isEmpty());
        QCOMPARE(take(r, 63).sent, QList<QByteArray>{"NIKET"});
        // The card comes unasked, 1897.5 ms after the answer.
        QCOMPARE(r.NextDueMs(), std::optional<std::int64_t>(63 + 1898));
        QCOMPARE(take(r, 5000).sent, QList<QByteArray>{"D1O1"});
        // OPE1 waits for byte 6, which the program has not sent yet.
        QVERIFY(!r.NextDueMs()); // the passage waits for the grant
        r.Feed("A15", 6000);
        // A15 at 6000 plus the recorded 300 ms.
        QCOMPARE(take(r, 6300).sent, QList<QByteArray>{"OPE1"});
        // The real key fills the masked place; any 12 bytes would match there.
        r.Feed(std::string("\x41\x11\x40KM", 5) + kKey, 7000);
        // 3050 − 3000.2 is 49.8 ms, so the answer is due by 7050.
        QCOMPARE(take(r, 7050).sent, QList<QByteArray>{"OKOK1OKOK2"});
        QVERIFY(!r.Finished());
        QCOMPARE(take(r, 8049).drops, 0);
        // The line loss was recorded 1000 ms after OKOK1OKOK2, so it falls due at 8050, not at
        // 8049.
        QCOMPARE(take(r, 8050).drops, 1);
        QVERIFY(r.Finished());
        QCOMPARE(told.size(), 1);
        // The single report comes only when the replay ends; it gives the counts of answers and
        // bytes against the trace.
        QVERIFY2(told[0].startsWith("replay: finished; 5 of 5 answers sent; 23 of 23 bytes"), qPrintable(told[0]));
        QVERIFY(told[0].endsWith("the program sent what the trace holds"));
    }

    void fastAnswersAtOnce() {
        // With fast set, delays are dropped. After TUR both NIKET and D1O1 are due at once, since
        // D1O1 waits for no further byte.
        SimReplay r(script(), true);
        r.Feed("TUR", 50);
        QCOMPARE(take(r, 50).sent, (QList<QByteArray>{"NIKET", "D1O1"}));
        r.Feed("A15", 51);
        QCOMPARE(take(r, 51).sent, QList<QByteArray>{"OPE1"});
    }

    // A difference is told with its place and the trace line; the key's
    // masked bytes match whatever comes and never show.
    void differencesAreTold() {
        SimReplay r(script(), true);
        QStringList told;
        r.onReport = [&](const std::string& line) { told << QString::fromStdString(line); };
        r.Feed("TUR", 0);
        take(r, 0);
        // The program sends 2 where the trace has 1, at the fifth byte counted from 1.
        r.Feed("A25", 1); // the wrong direction
        take(r, 1);
        // Matches the key place with the test key, then sends one byte more. That 24th byte is
        // beyond the trace's 23.
        r.Feed(std::string("\x41\x11\x40KM", 5) + kKey + "X", 2);
        take(r, 2);
        // Bytes are shown in hex and placed by the trace line that recorded them.
        QCOMPARE(told.value(0), QStringLiteral("replay: byte 5 (trace line 6) differs: the trace has 31, the program sent 32"));
        QCOMPARE(told.value(1), QStringLiteral("replay: the program sent more than the trace, from byte 24"));
        // The last report sums up both kinds of difference.
        QVERIFY2(told.value(2).contains("1 differ, 1 more than the trace"), qPrintable(told.join('\n')));
        // No report may show the key's bytes, not even where the program sent more than the trace.
        for (const QString& line : told) {
            QVERIFY(!line.contains("0A 00"));
            QVERIFY(!line.contains("0A"));
        }
    }

    // A trace file appended to by several runs: the last run is played.
    void playsTheLastRun() {
        const std::string earlier =
            "0.000\t\t--\ttrace started 2026-12-17T06:00:00.000 by turnstile-console (process 1)\n"
            "5.000\tCOM1\t>>\t41 56 52\tAVR\n"
            "6.000\tCOM1\t<<\t56 31 2E 30\tV1.0\n";
        // Two runs are appended; only the later one, kTrace, is played.
        const ReplayScript s = script(earlier + kTrace);
        QCOMPARE(s.runsInFile, 2);
        QCOMPARE(Q(s.expected).left(3), QByteArray("TUR"));
        QCOMPARE(s.steps[0].traceLine, 3 + 4);
    }

    void refusesWhatIsNoTrace_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("not a record") << "hello\n" << "line 1 is not a trace record";
        QTest::newRow("a bad record later") << "1.0\tCOM1\t>>\t41\tA\n2.0\tCOM1\t<<\t4\t.\n"
                                            << "line 2 is not a trace record";
        // A trace with only event records has nothing to compare, the same as an empty text.
        QTest::newRow("events only") << "0.000\tCOM1\t--\topened\n" << "the trace holds no bytes";
        QTest::newRow("empty") << "" << "the trace holds no bytes";
        // A time that no run reaches: turned into a deadline it would overflow.
        QTest::newRow("time past the bound")
            << "1.0\tCOM1\t>>\t41\tA\n18446744074711.000\tCOM1\t<<\t42\tB\n"
            << "line 2: the time is past 100000000000 ms after the program's start: not a trace record";
        // NaN is no time at all, while infinity is reported as past the bound.
        QTest::newRow("time not a number") << "nan\tCOM1\t>>\t41\tA\n" << "line 1 is not a trace record";
        QTest::newRow("time infinite") << "inf\tCOM1\t>>\t41\tA\n"
                                       << "line 1: the time is past 100000000000 ms after the program's start: not a trace record";
        QTest::newRow("a line of a megabyte")
            << "1.0\tCOM1\t>>\t41\tA\n" + QString((1 << 20) + 1, QLatin1Char('4')) + "\n"
            << "line 2 is longer than 1048576 bytes: not a trace record";
        // The same bound applies when no line end comes at all.
        QTest::newRow("no line end in a megabyte") << QString((1 << 20) + 1, QLatin1Char('\0'))
                                                   << "line 1 is longer than 1048576 bytes: not a trace record";
    }
    void refusesWhatIsNoTrace() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        ReplayScript s;
        QCOMPARE(QString::fromStdString(ReadReplayScript(text.toStdString(), s)), error);
    }

    // What the replay keeps is bounded: a trace that holds more for one port
    // is refused at the record that passes the bound, not read to the end.
    void keepsWithinItsBounds_data() {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("records") << 4 << 1000 << "line 7: the port holds more than 4 records, more than a replay keeps";
        QTest::newRow("bytes") << 1000 << 16 << "line 7: the port holds more than 16 bytes, more than a replay keeps";
        // kTrace holds 9 byte records and 23 bytes each way, 46 in all, so these limits are just
        // met and no error is given.
        QTest::newRow("just within both") << 10 << 23 + 23 << "";
    }
    void keepsWithinItsBounds() {
        QFETCH(int, records);
        QFETCH(int, bytes);
        QFETCH(QString, error);
        ReplayScript s;
        const std::string text = kTrace;
        // The reader is fed through the callback; the empty choice means the last run and its only
        // port.
        const ReplayLoad load = LoadReplayScript(
            [&](TraceReader& reader) { return reader.Feed(text) && reader.Finish(); }, {}, s,
            TraceKeepLimits{std::size_t(records), std::size_t(bytes)});
        QCOMPARE(QString::fromStdString(ReplayLoadText(load)), error);
    }

    // A trace of two runs, the second with two ports: what is played is
    // chosen by run and port, and a run of several ports needs the choice.
    void choosesARunAndAPort_data() {
        // Run 0 leaves choice.run unset, which picks the last run.
        QTest::addColumn<int>("run");        // 0: none given
        QTest::addColumn<QString>("port");   // empty: none given
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("answers");
        QTest::newRow("run 1, its only port") << 1 << "" << "" << QByteArray("AVR") << QByteArray("V1.0");
        QTest::newRow("run 1 by its port") << 1 << "COM1" << "" << QByteArray("AVR") << QByteArray("V1.0");
        // Port A of the last run gives the bytes and answers of /dev/pts/4 alone.
        QTest::newRow("last run, port A") << 0 << "/dev/pts/4" << "" << QByteArray("TURA15") << QByteArray("NIKETOPE1");
        // Run 2 is given by number, and it is also the last run.
        QTest::newRow("last run, port B") << 2 << "/dev/pts/5" << "" << QByteArray("ARM") << QByteArray("MOD1");
        // Without a port, a run with two ports is refused; the error lists them and names the
        // option.
        QTest::newRow("last run, no port")
            << 0 << "" << "run 2 holds 2 ports (/dev/pts/4, /dev/pts/5): choose one with --replay-port NAME"
            << QByteArray() << QByteArray();
        QTest::newRow("a port not in the run")
            << 2 << "COM1" << "run 2 has no such port; its ports: /dev/pts/4, /dev/pts/5" << QByteArray() << QByteArray();
        // Runs are numbered from 1, in the order they appear in the file.
        QTest::newRow("a run not in the file")
            << 3 << "" << "there is no run 3: the trace holds runs 1 to 2" << QByteArray() << QByteArray();
    }
    void choosesARunAndAPort() {
        QFETCH(int, run);
        QFETCH(QString, port);
        QFETCH(QString, error);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, answers);
        const std::string text =
            "0.000\t\t--\ttrace started 2026-12-17T06:00:00.000+03:00 by turnstile-cli (process 1)\n"
            "5.000\tCOM1\t>>\t41 56 52\tAVR\n"
            "6.000\tCOM1\t<<\t56 31 2E 30\tV1.0\n"
            "0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)\n"
            "1.000\t/dev/pts/4\t>>\t54 55 52\tTUR\n"
            "1.500\t/dev/pts/5\t>>\t41 52 4D\tARM\n"
            "3.000\t/dev/pts/4\t<<\t4E 49 4B 45 54\tNIKET\n"
            "4.000\t/dev/pts/5\t<<\t4D 4F 44 31\tMOD1\n"
            "9.000\t/dev/pts/4\t>>\t41 31 35\tA15\n"
            "309.000\t/dev/pts/4\t<<\t4F 50 45 31\tOPE1\n";
        ReplayChoice choice;
        // Left unset for 0, so the loader's own default applies.
        if (run > 0) choice.run = run;
        if (!port.isEmpty()) choice.port = port.toStdString();
        ReplayScript s;
        const ReplayLoad load = LoadReplayScript(
            [&](TraceReader& reader) { return reader.Feed(text) && reader.Finish(); }, choice, s);
        QCOMPARE(QString::fromStdString(ReplayLoadText(load)), error);
        QCOMPARE(Q(s.expected), expected);
        QByteArray sent;
        for (const ReplayStep& step : s.steps) sent += Q(step.bytes);
        QCOMPARE(sent, answers);
        // A refused choice leaves expected and the steps empty, as the empty columns above check.
        if (!error.isEmpty()) return;
        QCOMPARE(s.runsInFile, 2);
        // Delays are the port's own: OPE1 came 300 ms after A15 on its port.
        if (s.port == "/dev/pts/4") QCOMPARE(s.steps.back().delayMs, 300.0);
    }
};

// The tests need no application object, unlike the loader tests, which use a guiless one.
QTEST_APPLESS_MAIN(SimReplayTest)
#include "tst_sim_replay.moc"
