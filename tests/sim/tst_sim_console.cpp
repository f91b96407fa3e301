// The simulator's prompt commands and its command line.
#include "sim_console.h"
#include "sim_controller.h"
#include "sim_options.h"
#include "sim_test_support.h"

#include <QtTest>

// Each test builds a fresh SimController with a SimConsole bound to it. Prompt lines go through
// Execute, and every call is given its own millisecond clock. Drain then reads back the bytes the
// controller would put on the line. The last four slots test ParseSimOptions on its own, and
// options also runs its results through a console.
class TestSimConsole : public QObject {
    Q_OBJECT
private slots:
    void helpListsEveryCommand();
    void sendCommands_data();
    void sendCommands();
    void badCommandsAreRefused_data();
    void badCommandsAreRefused();
    void settingsReachTheController();
    void afterRunsACommandLater();
    void quitAsksToEnd();
    void keyShowsOnlyTheFingerprint();
    void options_data();
    void options();
    void badOptions_data();
    void badOptions();
};

// A name counts only as a whole word at the start of an indented help line: newline, two blanks,
// the name, then one blank. A name that merely appears inside another entry's text does not pass.
void TestSimConsole::helpListsEveryCommand() {
    SimController sim;
    SimConsole console(sim);
    const QString help = QString::fromStdString(console.Execute("help", 0));
    for (const char* command : {"help", "status", "card", "report", "raw", "noise", "version", "mode",
                                "passdelay", "cardtimeout", "progdelay", "silent", "delay", "stray",
                                "corrupt", "refuse", "drop", "reopen", "autosave", "save", "restart", "key",
                                "after", "quit"})
        QVERIFY2(help.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(command))), command);
}

// report sends its text as typed, with inner blanks kept. raw takes pairs of hex digits, may have
// blanks between pairs, and accepts either case, so 4F4B goes out as the two bytes OK. A comment
// line or a line of blanks only sends nothing.
void TestSimConsole::sendCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("report PXD1") << "report PXD1" << QByteArray("PXD1");
    QTest::newRow("report keeps inner blanks") << "report A B" << QByteArray("A B");
    QTest::newRow("report OKOK1OKOK2") << "report OKOK1OKOK2" << QByteArray("OKOK1OKOK2");
    QTest::newRow("raw hex") << "raw 4F4B" << QByteArray("OK");
    // The explicit length of 3 keeps the leading zero byte; a plain C string would end before it.
    QTest::newRow("raw hex with blanks and zero") << "raw 00 ff 41" << QByteArray("\x00\xFF\x41", 3);
    QTest::newRow("comment") << "# a note" << QByteArray();
    QTest::newRow("empty line") << "   " << QByteArray();
}

// A line that sends must give an empty reply. Whatever it queued at time 0 must come out of Drain
// at time 0.
void TestSimConsole::sendCommands() {
    QFETCH(QString, command);
    QFETCH(QByteArray, sent);
    SimController sim;
    SimConsole console(sim);
    const std::string reply = console.Execute(command.toStdString(), 0);
    QVERIFY2(reply.empty(), reply.c_str());
    COMPARE_BYTES(Drain(sim, 0), sent, command.toLatin1());
}

// Each row must be refused as a whole, not half applied. The card rows use the order reader,
// number, short number, status, then marks or a bad block name.
void TestSimConsole::badCommandsAreRefused_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("unknown") << "frobnicate";
    QTest::newRow("report nothing") << "report";
    QTest::newRow("raw odd digits") << "raw 4F4";
    QTest::newRow("raw not hex") << "raw 4G";
    QTest::newRow("version too long") << "version 1.00";
    QTest::newRow("mode E") << "mode E";
    QTest::newRow("silent maybe") << "silent maybe";
    QTest::newRow("delay negative") << "delay -5";
    QTest::newRow("corrupt 0") << "corrupt 0";
    QTest::newRow("refuse 0") << "refuse 0 ND";
    QTest::newRow("refuse with OK") << "refuse 3 OK";
    QTest::newRow("card without status") << "card 1 123456 300";
    QTest::newRow("card reader X") << "card X 1 1 0";
    // 65536 is one more than the 16-bit short number can hold. 256 in the next row is one more
    // than a status byte holds.
    QTest::newRow("card short number too big") << "card 1 1 65536 0";
    QTest::newRow("card status too big") << "card 1 1 1 256";
    // A mark is written as ten hex digits, as in 0102030405, one pair per byte, so nine digits is
    // refused.
    QTest::newRow("card mark of 9 digits") << "card 1 1 1 0 010203040";
    // Fourteen marks is one more than the thirteen a card can report.
    QTest::newRow("card 14 marks") << "card 1 1 1 0" + QString(" 0102030405").repeated(14);
    QTest::newRow("card bad block name") << "card 1 1 1 0 bad=d5";
    QTest::newRow("after without command") << "after 100";
    QTest::newRow("noise 0") << "noise 0";
}

// A refused line must reply with text starting with error. It must also leave nothing in the
// controller's queue and no card recorded.
void TestSimConsole::badCommandsAreRefused() {
    QFETCH(QString, command);
    SimController sim;
    SimConsole console(sim);
    const std::string reply = console.Execute(command.toStdString(), 0);
    QVERIFY2(reply.rfind("error", 0) == 0, reply.c_str());
    QCOMPARE(sim.PendingActions(), std::size_t(0));
    QVERIFY(sim.Cards().empty());
}

// Version and mode set at the prompt shape the answers to AVR and ARM. With card timeout on, the
// grants A15 and A25 are answered NOT1 and NOT2 instead of a passage report.
void TestSimConsole::settingsReachTheController() {
    SimController sim;
    SimConsole console(sim);
    console.Execute("version 3.1", 0);
    console.Execute("mode B", 0);
    console.Execute("passdelay 0", 0);
    console.Execute("cardtimeout on", 0);
    sim.Feed("AVRARMA15A25", 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("V3.1MODBNOT1NOT2"), QByteArray("AVRARMA15A25"));
    // With the timeout off, the same grant opens, and passdelay 0 makes the OPE2 report due at
    // time 0 itself.
    console.Execute("cardtimeout off", 0);
    sim.Feed("A25", 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("OPE2"), QByteArray("A25"));
}

// after counts from the time given to Execute, so after 1500 run at 500 is due at 2000. The nested
// line fires at 600 and only then queues its inner after 100, which comes due at 700.
void TestSimConsole::afterRunsACommandLater() {
    SimController sim;
    SimConsole console(sim);
    QVERIFY(console.Execute("after 1500 report PXD2", 500).empty());
    QVERIFY(console.Execute("after 100 after 100 report AKO1", 500).empty());
    // The earliest entry held by the console is the outer after 100, due at 600.
    QCOMPARE(console.NextDueMs(), std::optional<std::int64_t>(600));
    // At 699 the outer line has run, but the report it scheduled is not due until 700.
    console.Poll(699);
    COMPARE_BYTES(Drain(sim, 699), QByteArray(), QByteArray());
    console.Poll(700);
    COMPARE_BYTES(Drain(sim, 700), QByteArray("AKO1"), QByteArray());
    console.Poll(2000);
    COMPARE_BYTES(Drain(sim, 2000), QByteArray("PXD2"), QByteArray());
    // Once every scheduled line has run, the console holds nothing more, so NextDueMs is empty.
    QVERIFY(!console.NextDueMs());
}

// Only quit sets the flag. Other commands, status among them, leave it unset.
void TestSimConsole::quitAsksToEnd() {
    SimController sim;
    SimConsole console(sim);
    QVERIFY(!console.QuitRequested());
    console.Execute("status", 0);
    QVERIFY(!console.QuitRequested());
    console.Execute("quit", 0);
    QVERIFY(console.QuitRequested());
}

// The key the controller receives must be readable in code through LastKey. Neither the key reply
// nor status may print it in hex; key ends with its KeyFingerprint instead.
void TestSimConsole::keyShowsOnlyTheFingerprint() {
    SimController sim;
    SimConsole console(sim);
    // Before any key is written, key replies with a fixed text.
    QCOMPARE(console.Execute("key", 0), std::string("no key written yet"));
    // Key 01 23 45 67 89 AB, nibble-encoded.
    const QByteArray write = QByteArray("\x41\x11\x40KM", 5) +
                             QByteArray::fromHex("F0E1D2C3B4A5968778695A4B");
    sim.Feed(S(write), 0);
    const QString reply = QString::fromStdString(console.Execute("key", 0));
    const MifareKey key = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB};
    QCOMPARE(*sim.LastKey(), key);
    QVERIFY2(reply.endsWith(QString::fromStdString("fingerprint " + KeyFingerprint(key))), qPrintable(reply));
    QVERIFY2(!reply.contains("0123456789AB", Qt::CaseInsensitive), qPrintable(reply));
    const QString status = QString::fromStdString(console.Execute("status", 0));
    QVERIFY2(!status.contains("0123456789AB", Qt::CaseInsensitive), qPrintable(status));
}

// Each fault or setting option becomes the prompt command it stands for, in the order given. Line
// options fill the port, link, pace and exitAfterSeconds fields instead. Values may follow as a
// separate argument or after =.
void TestSimConsole::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("pace");
    QTest::addColumn<double>("exitAfter"); // -1: none
    // With no arguments, port is empty and link takes its default path.
    QTest::newRow("defaults") << QStringList{} << QStringList{} << "" << "/tmp/turnstile-sim" << false << -1.0;
    QTest::newRow("faults become commands")
        << QStringList{"--silent", "--delay", "200", "--stray=xy", "--corrupt", "3", "--refuse", "5:NW",
                       "--drop-after", "1000"}
        << QStringList{"silent on", "delay 200", "stray xy", "corrupt 3", "refuse 5 NW", "drop 1000"} << ""
        << "/tmp/turnstile-sim" << false << -1.0;
    QTest::newRow("settings become commands")
        << QStringList{"--controller-version", "2.0", "--mode", "A", "--card-timeout", "--passage-delay", "50",
                       "--program-delay=20", "--save-image", "/tmp/img.txt", "--cmd", "card 1 5 5 0"}
        << QStringList{"version 2.0", "mode A", "cardtimeout on", "passdelay 50", "progdelay 20",
                       "autosave /tmp/img.txt", "card 1 5 5 0"}
        << "" << "/tmp/turnstile-sim" << false << -1.0;
    // --no-link empties the link, and --quiet adds no command.
    QTest::newRow("line options")
        << QStringList{"--port", "/dev/ttyUSB0", "--no-link", "--pace", "--exit-after", "2.5", "--quiet"}
        << QStringList{} << "/dev/ttyUSB0" << "" << true << 2.5;
    QTest::newRow("own link") << QStringList{"--link", "/tmp/x"} << QStringList{} << "" << "/tmp/x" << false << -1.0;
}

// Besides comparing the parsed fields, this runs each command at a console, so an option cannot
// produce a line the prompt refuses.
void TestSimConsole::options() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, commands);
    QFETCH(QString, port);
    QFETCH(QString, link);
    QFETCH(bool, pace);
    QFETCH(double, exitAfter);
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    SimOptions options;
    const std::string error = ParseSimOptions(argv, options);
    QVERIFY2(error.empty(), error.c_str());
    QStringList got;
    for (const std::string& c : options.commands) got << QString::fromStdString(c);
    QCOMPARE(got, commands);
    QCOMPARE(QString::fromStdString(options.port), port);
    QCOMPARE(QString::fromStdString(options.link), link);
    QCOMPARE(options.pace, pace);
    // An unset exitAfterSeconds reads as -1, the table's marker for no exit time.
    QCOMPARE(options.exitAfterSeconds.value_or(-1.0), exitAfter);
    // Every command an option stands for is one the prompt takes.
    SimController sim;
    SimConsole console(sim);
    for (const std::string& c : options.commands) {
        const std::string reply = console.Execute(c, 0);
        QVERIFY2(reply.rfind("error", 0) != 0, (c + ": " + reply).c_str());
    }
}

// --refuse needs count:reply, --delay needs a value, and a flag such as --silent takes none.
void TestSimConsole::badOptions_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown option") << QStringList{"--frob"};
    QTest::newRow("missing value") << QStringList{"--delay"};
    QTest::newRow("refuse without colon") << QStringList{"--refuse", "3"};
    QTest::newRow("exit-after not a number") << QStringList{"--exit-after", "soon"};
    QTest::newRow("flag with a value") << QStringList{"--silent=yes"};
}

// Any non-empty returned string counts as a rejection of the arguments.
void TestSimConsole::badOptions() {
    QFETCH(QStringList, args);
    std::vector<std::string> argv;
    for (const QString& a : args) argv.push_back(a.toStdString());
    SimOptions options;
    QVERIFY(!ParseSimOptions(argv, options).empty());
}

QTEST_GUILESS_MAIN(TestSimConsole)
#include "tst_sim_console.moc"
