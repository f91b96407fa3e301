// The controller's answers to each command, bytes in and bytes out.
#include "sim_controller.h"
#include "sim_test_support.h"

#include <QtTest>

namespace {
// The key write for a key, nibble-encoded as the console sends it.
QByteArray KeyWrite(const MifareKey& key) {
    // The write begins with the bytes 0x41 0x11 0x40 and "KM". Then each key byte becomes two
    // bytes, high nibble first, each holding the nibble in its low half and 15 minus the nibble in
    // its high half; nibble 0xA gives 0x5A and nibble 0x0 gives 0xF0. Six key bytes make 12, so
    // the write is 17 bytes long.
    QByteArray out("\x41\x11\x40KM", 5);
    for (std::uint8_t b : key) {
        for (int nibble : {b >> 4, b & 0x0F}) out.append(static_cast<char>((15 - nibble) << 4 | nibble));
    }
    return out;
}

const MifareKey kKey = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};
} // namespace

class TestSimCommands : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void passageReportComesAfterThePassageDelay();
    void versionAndModeAreSettable_data();
    void versionAndModeAreSettable();
    void keyWriteStoresTheDecodedKey();
    void keyWriteWithABadKeyByteIsRefused_data();
    void keyWriteWithABadKeyByteIsRefused();
    void garbageBeforeACommandIsSkipped_data();
    void garbageBeforeACommandIsSkipped();
    void unfinishedCommandIsDroppedAfterAPause();
    void loaderEntryChangesTheRole();
    void grantsAreCountedPerCard();
};

// Each row is the bytes fed and the exact bytes expected back; an empty expected value means the
// simulator sends nothing at all.
void TestSimCommands::answers_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("TUR -> NIKET") << QByteArray("TUR") << QByteArray("NIKET");
    QTest::newRow("AVR -> version V1.0") << QByteArray("AVR") << QByteArray("V1.0");
    QTest::newRow("ARM -> MOD1") << QByteArray("ARM") << QByteArray("MOD1");
    QTest::newRow("A20 -> PXD2") << QByteArray("A20") << QByteArray("PXD2");
    QTest::newRow("A10 -> PXD1") << QByteArray("A10") << QByteArray("PXD1");
    QTest::newRow("A29 silent") << QByteArray("A29") << QByteArray();
    QTest::newRow("A19 silent") << QByteArray("A19") << QByteArray();
    QTest::newRow("A27 silent") << QByteArray("A27") << QByteArray();
    QTest::newRow("A17 silent") << QByteArray("A17") << QByteArray();
    QTest::newRow("A25 -> OPE2") << QByteArray("A25") << QByteArray("OPE2");
    QTest::newRow("A15 -> OPE1") << QByteArray("A15") << QByteArray("OPE1");
    QTest::newRow("AO1 -> AKO1") << QByteArray("AO1") << QByteArray("AKO1");
    QTest::newRow("AZ1 -> AKZ1") << QByteArray("AZ1") << QByteArray("AKZ1");
    QTest::newRow("AO2 -> AKO2") << QByteArray("AO2") << QByteArray("AKO2");
    QTest::newRow("AZ2 -> AKZ2") << QByteArray("AZ2") << QByteArray("AKZ2");
    QTest::newRow("SAV -> OKSV") << QByteArray("SAV") << QByteArray("OKSV");
    QTest::newRow("ALO silent") << QByteArray("ALO") << QByteArray();
    QTest::newRow("AUN silent") << QByteArray("AUN") << QByteArray();
    QTest::newRow("ASP -> SPM") << QByteArray("ASP") << QByteArray("SPM");
    QTest::newRow("key write -> OKOK1OKOK2") << KeyWrite(kKey) << QByteArray("OKOK1OKOK2");
    // Two commands arriving in one piece are answered in order, and their answers are joined with
    // nothing between them.
    QTest::newRow("two commands in one piece") << QByteArray("TURAO1") << QByteArray("NIKETAKO1");
    // Commands are matched case by case, so lower-case letters are dropped as garbage.
    QTest::newRow("lower case is not a command") << QByteArray("tur") << QByteArray();
}

// Each command three ways: whole, one byte at a time, and followed by a poll
// that must still be understood.
void TestSimCommands::answers() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    {
        SimController sim;
        // Feeding everything at 0 and draining up to kSettleMs collects the delayed answers as
        // well.
        sim.Feed(S(input), 0);
        COMPARE_BYTES(Drain(sim, kSettleMs), expected, input);
    }
    {
        SimController sim;
        // Feeding one byte per call checks that a partial command survives between Feed calls.
        for (char c : input) sim.Feed(std::string(1, c), 0);
        COMPARE_BYTES(Drain(sim, kSettleMs), expected, input);
    }
    {
        SimController sim;
        sim.Feed(S(input), 0);
        const QByteArray first = Drain(sim, kSettleMs);
        // The poll comes at kSettleMs, after the first answer has been drained, and its answer is
        // drained up to twice that time.
        sim.Feed("TUR", kSettleMs);
        const QByteArray next = Drain(sim, 2 * kSettleMs);
        COMPARE_BYTES(first, expected, input);
        // After ASP the loader has the line: it does not take TUR.
        const QByteArray nextExpected = input == "ASP" ? QByteArray() : QByteArray("NIKET");
        COMPARE_BYTES(next, nextExpected, input + "TUR");
    }
}

void TestSimCommands::passageReportComesAfterThePassageDelay() {
    SimController sim;
    // The passage answer for A20 at 1000 is due at 1000+300 = 1300, while the poll at 1000 is
    // answered at once, so draining to 1299 yields only NIKET.
    sim.SetPassageDelay(300);
    sim.Feed("A20", 1000);
    sim.Feed("TUR", 1000);
    // The poll is answered at once, the passage when the turnstile has turned.
    COMPARE_BYTES(Drain(sim, 1299), QByteArray("NIKET"), QByteArray("A20TUR"));
    QCOMPARE(sim.NextDueMs(), std::optional<std::int64_t>(1300));
    COMPARE_BYTES(Drain(sim, 1300), QByteArray("PXD2"), QByteArray("A20TUR"));
}

// A refused setting leaves the defaults, version 1.0 and mode 1, which the AVR and ARM answers
// then report.
void TestSimCommands::versionAndModeAreSettable_data() {
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<char>("mode");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("version 2.7, mode C") << QByteArray("2.7") << 'C' << true << QByteArray("V2.7MODC");
    QTest::newRow("version A01, mode 0") << QByteArray("A01") << '0' << true << QByteArray("VA01MOD0");
    QTest::newRow("mode 8") << QByteArray("1.0") << '8' << true << QByteArray("V1.0MOD8");
    QTest::newRow("mode D") << QByteArray("1.0") << 'D' << true << QByteArray("V1.0MODD");
    QTest::newRow("version of four characters refused") << QByteArray("1.00") << '1' << false
                                                         << QByteArray("V1.0MOD1");
    QTest::newRow("mode 9 refused") << QByteArray("1.0") << '9' << false << QByteArray("V1.0MOD1");
    QTest::newRow("mode E refused") << QByteArray("1.0") << 'E' << false << QByteArray("V1.0MOD1");
}

void TestSimCommands::versionAndModeAreSettable() {
    QFETCH(QByteArray, version);
    QFETCH(char, mode);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, expected);
    SimController sim;
    // && stops at the first failure: when SetVersion refuses, SetMode is not called, so the
    // refused version row also keeps mode 1.
    QCOMPARE(sim.SetVersion(S(version)) && sim.SetMode(mode), accepted);
    sim.Feed("AVRARM", 0);
    COMPARE_BYTES(Drain(sim, kSettleMs), expected, QByteArray("AVRARM"));
}

void TestSimCommands::keyWriteStoresTheDecodedKey() {
    SimController sim;
    std::string log;
    // Every log line is collected, so the whole log can be searched for the key below.
    sim.onLog = [&](const std::string& line) { log += line + "\n"; };
    QVERIFY(!sim.LastKey());
    const QByteArray write = KeyWrite(kKey);
    // 5 head bytes plus 12 encoded key bytes.
    QCOMPARE(write.size(), 17);
    sim.Feed(S(write), 0);
    COMPARE_BYTES(Drain(sim, kSettleMs), QByteArray("OKOK1OKOK2"), write);
    QVERIFY(sim.LastKey());
    QCOMPARE(*sim.LastKey(), kKey);
    QCOMPARE(sim.KeyWrites(), 1);
    // The log names the key only by its fingerprint.
    QVERIFY2(log.find("fingerprint " + KeyFingerprint(kKey)) != std::string::npos, log.c_str());
    for (const char* secret : {"A0B1C2D3E4F5", "a0b1c2d3e4f5", "A0 B1", "\\xA0"})
        QVERIFY2(log.find(secret) == std::string::npos, log.c_str());
}

// In a valid encoded byte, the two nibbles add up to 15. Each bad value breaks that: 0x55 (5+5),
// 0x00 (0+0), 0xFF (15+15), and 'T', which is 0x54 (5+4).
void TestSimCommands::keyWriteWithABadKeyByteIsRefused_data() {
    QTest::addColumn<int>("position"); // 0 to 11 within the key bytes
    QTest::addColumn<char>("bad");
    QTest::newRow("first key byte with equal nibbles") << 0 << char(0x55);
    QTest::newRow("sixth key byte 0x00") << 5 << char(0x00);
    QTest::newRow("last key byte 0xFF") << 11 << char(0xFF);
    QTest::newRow("last key byte T, a poll's first letter") << 11 << 'T';
}

void TestSimCommands::keyWriteWithABadKeyByteIsRefused() {
    QFETCH(int, position);
    QFETCH(char, bad);
    SimController sim;
    QByteArray write = KeyWrite(kKey);
    // The 5-byte head comes first, so position 0 is index 5 of the write and position 11 is its
    // last byte, index 16.
    write[5 + position] = bad;
    const QByteArray input = write + "TUR";
    sim.Feed(S(input), 0);
    // No confirmation, no key; the poll behind it is still answered.
    COMPARE_BYTES(Drain(sim, kSettleMs), QByteArray("NIKET"), input);
    QVERIFY(!sim.LastKey());
    // Exactly one write is counted as refused, and no key is stored.
    QCOMPARE(sim.RejectedKeyWrites(), 1);
}

// Each row starts with bytes that either begin no command or begin one that the next bytes break
// off; the command behind them must still be found.
void TestSimCommands::garbageBeforeACommandIsSkipped_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("letters") << QByteArray("xyzTUR") << QByteArray("NIKET");
    QTest::newRow("a command's first letter twice") << QByteArray("AATUR") << QByteArray("NIKET");
    QTest::newRow("half a direction command") << QByteArray("A2AVR") << QByteArray("V1.0");
    QTest::newRow("binary bytes") << QByteArray("\x00\xFF\x41\x11", 4) + "ARM" << QByteArray("MOD1");
    // The second T must start a new match and not be lost with the broken "TU".
    QTest::newRow("overlapping start TUTUR") << QByteArray("TUTUR") << QByteArray("NIKET");
    // The key write's head followed by K and then a poll: the unfinished key write must not
    // swallow TUR.
    QTest::newRow("key head then a poll") << QByteArray("\x41\x11\x40KTUR", 7) << QByteArray("NIKET");
}

void TestSimCommands::garbageBeforeACommandIsSkipped() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    SimController sim;
    sim.Feed(S(input), 0);
    COMPARE_BYTES(Drain(sim, kSettleMs), expected, input);
    // Some of the leading bytes must have been counted as dropped.
    QVERIFY(sim.DroppedBytes() > 0);
}

void TestSimCommands::unfinishedCommandIsDroppedAfterAPause() {
    SimController sim;
    // The 2000 ms gap between "TU" and "R" makes the simulator discard the partial command, so "R"
    // alone gets no answer; a complete TUR at 2100 is answered.
    sim.Feed("TU", 0);
    sim.Feed("R", 2000); // a second after "TU": the line has started afresh
    COMPARE_BYTES(Drain(sim, kSettleMs), QByteArray(), QByteArray("TU ... R"));
    sim.Feed("TUR", 2100);
    COMPARE_BYTES(Drain(sim, kSettleMs), QByteArray("NIKET"), QByteArray("TUR"));
}

void TestSimCommands::loaderEntryChangesTheRole() {
    // ASP switches the role to Loader within the same Feed, so the TUR that follows is not
    // answered as a controller poll.
    SimController sim;
    QCOMPARE(sim.Role(), SimRole::Controller);
    sim.Feed("ASPTUR", 0);
    QCOMPARE(sim.Role(), SimRole::Loader);
    COMPARE_BYTES(Drain(sim, kSettleMs), QByteArray("SPM"), QByteArray("ASPTUR"));
}

// A grant counts on the oldest card whose report has gone out on the line and
// that is still waiting, so each card's report is sent before its grant.
void TestSimCommands::grantsAreCountedPerCard() {
    SimController sim;
    // A grant before any card has been reported is counted in GrantsWithoutCard.
    sim.Feed("A15", 0); // no card yet
    SimCard first;
    first.number = 1;
    sim.PresentCard(first, 10);
    // Draining sends the first card's report, so the A25 at 20 counts on that card.
    Drain(sim, 10);
    sim.Feed("A25", 20);
    SimCard second;
    second.number = 2;
    sim.PresentCard(second, 30);
    Drain(sim, 30);
    // SAV and A15 both count on the second card: the first card is no longer waiting after its
    // A25, and SAV does not end the second card's wait.
    sim.Feed("SAVA15", 40);
    SimCard third;
    third.number = 3;
    sim.PresentCard(third, 50);
    // The third card's report is sent, but no grant follows it.
    Drain(sim, 50);

    QCOMPARE(sim.GrantsWithoutCard(), 1);
    QCOMPARE(sim.Cards().size(), std::size_t(3));
    QCOMPARE(sim.Cards()[0].answers, std::vector<std::string>({"A25"}));
    QCOMPARE(sim.Cards()[1].answers, std::vector<std::string>({"SAV", "A15"}));
    QVERIFY(sim.Cards()[2].answers.empty());
    // Passage commands and polls are not grants.
    sim.Feed("A20A10TUR", 60);
    QVERIFY(sim.Cards()[2].answers.empty());
}

QTEST_GUILESS_MAIN(TestSimCommands)
#include "tst_sim_commands.moc"
