// A whole firmware load against the simulator's boot loader, driven by a small
// loader script in the test: ASP, then GA / CR + D for each block, SPE after
// the last.
#include "firmware_maker.h"
#include "sim_console.h"
#include "sim_controller.h"
#include "sim_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Builds a firmware of the given number of blocks, one line per block from MakeFirmwareBlock, so
// that `Firmware(8)[i]` is block i of an 8-block image.
std::vector<ByteString> Firmware(int blocks) {
    std::vector<ByteString> lines;
    for (int i = 0; i < blocks; ++i) lines.push_back(MakeFirmwareBlock(i, blocks, 1));
    return lines;
}

// The console's side of a loading. Stops at the first answer that is not the
// expected one, as the console does (it never sends a block again).
struct LoaderScript {
    // The simulator under test. The script only feeds it and reads its answers; it never owns or
    // restarts it.
    SimController& sim;
    // When set, each message is fed one byte per Feed call, so the loader must join a message
    // split across many feeds.
    bool byteAtATime = false;
    // The script's clock in ms. It is passed with every Feed and drain, and only moves forward:
    // 1000 a round.
    std::int64_t now = 0;
    // Every answer in the order it came, including the last one, which ends the run.
    QList<QByteArray> answers;

    // Feeds a whole message at the current clock, or its bytes one by one at that same time.
    void Send(const QByteArray& msg) {
        if (byteAtATime)
            for (char c : msg) sim.Feed(std::string(1, c), now);
        else
            sim.Feed(S(msg), now);
    }

    // Starts with ASP, then reacts to each drained answer. SPM or OW sends the next head, OK sends
    // check and data together, and after the last OW it sends SPE. Any other answer stops the run.
    void Run(const std::vector<ByteString>& lines) {
        std::size_t block = 0;
        Send("ASP");
        // Bounds the rounds so a simulator that keeps answering cannot loop forever. With one
        // answer a round, a block takes two rounds (OK, then OW), so 256 blocks need about 514 of
        // the 1034.
        for (int steps = 0; steps < 4 * 256 + 10; ++steps) {
            now += 1000;
            const QList<QByteArray> out = DrainMessages(sim, now);
            // A round with no answer ends the run, so a silent simulator shows up as a short
            // answer list.
            if (out.isEmpty()) return;
            for (const QByteArray& a : out) {
                answers.append(a);
                if (a == "SPM") {
                    // SPM comes only once, after ASP, so block is still 0 here.
                    Send(HeadMessage(lines[block]));
                } else if (a == "OK") {
                    Send(CheckMessage(lines[block]) + DataMessage(lines[block]));
                } else if (a == "OW") {
                    // The block index moves on only after OW, so a refused block is never sent
                    // again. With 8 blocks, the eighth OW makes block equal 8 and SPE goes out
                    // instead of a head.
                    if (++block == lines.size())
                        Send("SPE");
                    else
                        Send(HeadMessage(lines[block]));
                } else {
                    // The final answer was already appended above, so a refusal such as ND shows
                    // as the last entry of answers.
                    return; // APL, or a refusal
                }
            }
        }
    }
};

// The answers of a load whose first `blocks` blocks pass, followed by tail. Expected(2) is SPM OK
// OW OK OW APL. Expected(2, {"OK", "ND"}) adds a third head accepted and its data refused.
QList<QByteArray> Expected(int blocks, const QList<QByteArray>& tail = {"APL"}) {
    QList<QByteArray> a{"SPM"};
    for (int i = 0; i < blocks; ++i) a << "OK" << "OW";
    return a + tail;
}
} // namespace

class TestSimLoader : public QObject {
    Q_OBJECT
private slots:
    void wholeLoad_data();
    void wholeLoad();
    void headOfTenZeroBytes();
    void refusedBlock_data();
    void refusedBlock();
    void dataThatDoesNotFitItsCheck_data();
    void dataThatDoesNotFitItsCheck();
    void repeatedEntryKeepsTheSession();
    void retryAfterARefusalStartsAgain();
    void newSessionForgetsTheLastImage();
    void imageIsWrittenAfterTheEnd();
};

void TestSimLoader::wholeLoad_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<bool>("byteAtATime");
    QTest::newRow("8 blocks") << 8 << false;
    QTest::newRow("8 blocks, one byte at a time") << 8 << true;
    QTest::newRow("1 block") << 1 << false;
    QTest::newRow("256 blocks") << 256 << false;
}

void TestSimLoader::wholeLoad() {
    QFETCH(int, blocks);
    QFETCH(bool, byteAtATime);
    SimController sim;
    int imageEnds = 0;
    // Counts image-end callbacks; a full load must raise exactly one.
    sim.onImageEnd = [&] { ++imageEnds; };
    LoaderScript script{sim, byteAtATime};
    const std::vector<ByteString> lines = Firmware(blocks);
    script.Run(lines);

    // The whole exchange must match, so an extra or missing answer anywhere fails the row.
    QCOMPARE(script.answers, Expected(blocks));
    QCOMPARE(imageEnds, 1);
    // The loader keeps the lines exactly as sent, in block order.
    QCOMPARE(sim.Loader().Lines(), lines);
    QCOMPARE(sim.Loader().ImageText(), MakeFirmwareText(blocks, 1));
    // After APL the controller runs its turnstile program again.
    QCOMPARE(sim.Role(), SimRole::Controller);
    sim.Feed("TUR", script.now);
    // The third argument only labels what was sent, for the failure message.
    COMPARE_BYTES(Drain(sim, script.now + kSettleMs), QByteArray("NIKET"), QByteArray("TUR"));
}

void TestSimLoader::headOfTenZeroBytes() {
    SimController sim;
    sim.Feed("ASP", 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("SPM"), QByteArray("ASP"));
    // A fixed head message given as raw hex, independent of the firmware maker.
    const QByteArray ga = QByteArray::fromHex("4741000000000000000000007863");
    sim.Feed(S(ga), 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("OK"), ga);
    QByteArray spoilt = ga;
    // Changes the final byte of the 14-byte head, so the same head must now be answered NC instead
    // of OK.
    spoilt[13] = 0x64;
    sim.Feed(S(spoilt), 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("NC"), spoilt);
}

void TestSimLoader::refusedBlock_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<int>("programmed");
    // Refusing block 3 at data leaves two blocks programmed: SPM, two OK OW pairs, then OK for the
    // third head and ND for its data.
    QTest::newRow("block 3 ND") << "refuse 3 ND" << Expected(2, {"OK", "ND"}) << 2;
    QTest::newRow("block 3 NW") << "refuse 3 NW" << Expected(2, {"OK", "NW"}) << 2;
    // Refusing block 1 leaves no block programmed: SPM OK NW.
    QTest::newRow("block 1 NW") << "refuse 1 NW" << Expected(0, {"OK", "NW"}) << 0;
    QTest::newRow("block 8 ND") << "refuse 8 ND" << Expected(7, {"OK", "ND"}) << 7;
    // An NC refusal comes on the head itself, so no OK precedes it and only block 1 was
    // programmed.
    QTest::newRow("head 2 NC") << "refuse 2 NC" << Expected(1, {"NC"}) << 1;
    // A refusal for a block past the last one never fires, and the load ends normally with APL.
    QTest::newRow("block 9 of 8: never reached") << "refuse 9 ND" << Expected(8) << 8;
}

void TestSimLoader::refusedBlock() {
    QFETCH(QString, command);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, programmed);
    SimController sim;
    SimConsole console(sim);
    // rfind at position 0 tests that the console's reply starts with "refusals:", that is, the
    // refusal was accepted.
    QVERIFY(console.Execute(command.toStdString(), 0).rfind("refusals:", 0) == 0);
    LoaderScript script{sim};
    script.Run(Firmware(8));
    QCOMPARE(script.answers, answers);
    // Only blocks answered OW count as programmed; the refused one leaves no line.
    QCOMPARE(int(sim.Loader().Lines().size()), programmed);
}

void TestSimLoader::dataThatDoesNotFitItsCheck_data() {
    QTest::addColumn<QByteArray>("afterHead"); // what follows an accepted GA
    const ByteString line = Firmware(1)[0];
    QByteArray wrongCheck = CheckMessage(line);
    // Flips the lowest bit of byte 2, which in highFirst's layout is the first byte after the
    // letters CR.
    wrongCheck[2] = char(wrongCheck[2] ^ 0x01);
    // Takes the two line bytes 267 and 266 in swapped order behind CR, to match the row name
    // "check high byte first".
    QByteArray highFirst = "CR" + Q(line.substr(267, 1)) + Q(line.substr(266, 1));
    QTest::newRow("check off by one bit") << wrongCheck + DataMessage(line);
    QTest::newRow("check high byte first") << highFirst + DataMessage(line);
    QTest::newRow("data with no check") << DataMessage(line);
    QByteArray spoiltData = DataMessage(line);
    // Flips one bit inside the data while keeping the check of the unchanged line, so the check no
    // longer fits.
    spoiltData[100] = char(spoiltData[100] ^ 0x40);
    QTest::newRow("one data byte changed") << CheckMessage(line) + spoiltData;
}

void TestSimLoader::dataThatDoesNotFitItsCheck() {
    QFETCH(QByteArray, afterHead);
    const ByteString line = Firmware(1)[0];
    SimController sim;
    sim.Feed("ASP", 0);
    sim.Feed(S(HeadMessage(line)), 0);
    // The answers to ASP and to the head are drained together, hence SPMOK.
    COMPARE_BYTES(Drain(sim, 0), QByteArray("SPMOK"), HeadMessage(line));
    sim.Feed(S(afterHead), 0);
    COMPARE_BYTES(Drain(sim, 0), QByteArray("ND"), afterHead);
    // A block whose data fails its check keeps nothing.
    QVERIFY(sim.Loader().Lines().empty());
    // The next block is taken again; data with no head is not.
    const QByteArray dataOnly = CheckMessage(line) + DataMessage(line);
    sim.Feed(S(dataOnly), 0);
    // After the refusal the loader needs a new head, so check and data alone are also refused with
    // ND.
    COMPARE_BYTES(Drain(sim, 0), QByteArray("ND"), dataOnly);
    const QByteArray whole = HeadMessage(line) + dataOnly;
    sim.Feed(S(whole), 0);
    // A full head, check and data is accepted again, so a refused block can be resent whole within
    // the same session.
    COMPARE_BYTES(Drain(sim, 0), QByteArray("OKOW"), whole);
}

void TestSimLoader::repeatedEntryKeepsTheSession() {
    const ByteString line = Firmware(1)[0];
    SimController sim;
    sim.Feed("ASP", 0);
    sim.Feed("ASP", 0); // the console's repeat, before any block
    sim.Feed(S(HeadMessage(line) + CheckMessage(line) + DataMessage(line)), 0);
    // Each ASP gets its own SPM, and the block sent after them is still accepted, so the repeat
    // did not reset anything the block needs.
    COMPARE_BYTES(Drain(sim, 0), QByteArray("SPMSPMOKOW"), QByteArray("ASP ASP GA CR D"));
    QCOMPARE(sim.Loader().Lines().size(), std::size_t(1));
    // With no SPE the controller stays in its loader.
    QCOMPARE(sim.Role(), SimRole::Loader);
}

void TestSimLoader::retryAfterARefusalStartsAgain() {
    SimController sim;
    // The same refusal the console's "refuse 2 ND" sets up in refusedBlock, set directly on the
    // loader.
    sim.Loader().Refuse(2, BlockRefusal::ND);
    LoaderScript first{sim};
    first.Run(Firmware(4));
    QCOMPARE(first.answers, Expected(1, {"OK", "ND"}));
    // The console gives up and tries again: blocks count from 1 again, so the
    // second block is refused again.
    LoaderScript second{sim};
    // The second run carries on from the first's clock, so time never runs backwards for the
    // simulator.
    second.now = first.now;
    second.Run(Firmware(4));
    QCOMPARE(second.answers, Expected(1, {"OK", "ND"}));
    // Only block 1 of the second session is kept; lines from the first session are not added to
    // it.
    QCOMPARE(sim.Loader().Lines().size(), std::size_t(1));
    // Until the controller is restarted it stays in its loader.
    sim.Feed("TUR", second.now);
    // While in its loader the controller gives no answer to TUR.
    COMPARE_BYTES(Drain(sim, second.now + kSettleMs), QByteArray(), QByteArray("TUR"));
    // Restart returns it to the turnstile program without a finished load.
    sim.Restart();
    sim.Feed("TUR", second.now);
    COMPARE_BYTES(Drain(sim, second.now + kSettleMs), QByteArray("NIKET"), QByteArray("TUR"));
}

void TestSimLoader::newSessionForgetsTheLastImage() {
    SimController sim;
    LoaderScript first{sim};
    first.Run(Firmware(3));
    // A finished load of 3 blocks leaves 3 lines.
    QCOMPARE(sim.Loader().Lines().size(), std::size_t(3));
    LoaderScript second{sim};
    second.now = first.now;
    const std::vector<ByteString> lines = Firmware(2);
    second.Run(lines);
    QCOMPARE(second.answers, Expected(2));
    // The new session's 2 lines replace the earlier 3 rather than joining them.
    QCOMPARE(sim.Loader().Lines(), lines);
}

void TestSimLoader::imageIsWrittenAfterTheEnd() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("received.txt");
    SimController sim;
    SimConsole console(sim);
    QStringList notices;
    console.onNotice = [&](const std::string& s) { notices << QString::fromStdString(s); };
    // Asks the console to write each finished image to path; the notice checked below reports the
    // write.
    console.Execute("autosave " + path.toStdString(), 0);
    LoaderScript script{sim};
    script.Run(Firmware(8));
    QCOMPARE(script.answers, Expected(8));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds the same text as MakeFirmwareText for 8 blocks.
    QCOMPARE(S(file.readAll()), MakeFirmwareText(8, 1));
    // One load gives exactly one notice.
    QCOMPARE(notices.size(), 1);
    QVERIFY2(notices[0].startsWith("image of 8 blocks written to"), qPrintable(notices[0]));
}

QTEST_GUILESS_MAIN(TestSimLoader)
#include "tst_sim_loader.moc"
