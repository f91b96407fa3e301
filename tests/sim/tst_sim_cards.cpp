// A card presented at a reader: the frames the simulator sends, read back here
// against the frame layout ("D1", D2/D3/D4 data frames with CRC-8 per block,
// the end frame, the 24-byte "POS" report).
#include "crc8.h"
#include "sim_console.h"
#include "sim_controller.h"
#include "sim_test_support.h"

#include <QtTest>

namespace {
// The card as read back from the frames.
struct ReadCard {
    QByteArray tags;          // "D1 D2 D3 O3 POS": each frame's tag, in order
    QByteArray store;         // card data: count, SessionID, marks (67 bytes, zero where not sent)
    QList<int> badBlocks;     // blocks whose CRC-8 failed: 1 = D2, 2 = D3, 3/4/5 = D4 A/B/C
    // The reader character, taken from index 3 of the POS report, right after "POS".
    char reader = 0;
    // Stays -1, like status, when no POS frame arrives.
    int shortNumber = -1;
    int status = -1;
    // Built from bytes 20 to 23 of the POS report, least significant first.
    quint32 number = 0;
    bool wellFormed = true;   // every frame had its length and tag
};

// Compares the CRC-8 of `count` bytes starting at `from` with the byte right after them, so the
// frame must hold at least from+count+1 bytes.
bool BlockOk(const QByteArray& frame, int from, int count) {
    return Crc8(reinterpret_cast<const std::uint8_t*>(frame.constData()) + from, count) ==
           static_cast<std::uint8_t>(frame[from + count]);
}

// Reads the frames in order. POS fills the reader and number fields; D2, D3 and D4 blocks are
// CRC-checked and copied into the 67-byte store; any other frame must be a two-byte D1 or O1 to
// O4. Tags are joined with single spaces.
ReadCard ReadFrames(const QList<QByteArray>& frames) {
    ReadCard card;
    card.store = QByteArray(67, '\0');
    // A block is copied whether or not its CRC matches, so the store shows what was sent even in
    // the rows where a block is spoiled.
    auto take = [&](const QByteArray& frame, int from, int count, int storeAt, int blockNo) {
        if (!BlockOk(frame, from, count)) card.badBlocks.append(blockNo);
        card.store.replace(storeAt, count, frame.mid(from, count));
    };
    for (const QByteArray& f : frames) {
        const QByteArray tag = f.left(2);
        if (!card.tags.isEmpty()) card.tags += ' ';
        if (f.startsWith("POS")) {
            card.tags += "POS";
            // A wrong length only clears wellFormed; the fields are still read from their fixed
            // offsets.
            if (f.size() != 24) card.wellFormed = false;
            card.reader = f[3];
            card.shortNumber = quint8(f[7]) | quint8(f[8]) << 8; // bytes 8-9, LSB first
            card.status = quint8(f[9]);                          // byte 10
            for (int i = 0; i < 4; ++i) card.number |= quint32(quint8(f[20 + i])) << (8 * i);
            continue;
        }
        card.tags += tag;
        if (tag == "D2") {
            // D2 is the tag, then 7 data bytes (count, SessionID, first mark), then a CRC: 2+7+1 =
            // 10 bytes.
            card.wellFormed &= f.size() == 10;
            take(f, 2, 7, 0, 1);
        } else if (tag == "D3") {
            // D3 carries 15 bytes, marks 2 to 4, at store offset 7: 2+15+1 = 18 bytes.
            card.wellFormed &= f.size() == 18;
            take(f, 2, 15, 7, 2);
        } else if (tag == "D4") {
            // D4 holds three blocks of 15 data bytes plus a CRC each, at frame offsets 2, 18 and
            // 34, so 2+3*16 = 50 bytes. They fill store offsets 22, 37 and 52, and the last ends
            // at 67.
            card.wellFormed &= f.size() == 50;
            take(f, 2, 15, 22, 3);
            take(f, 18, 15, 37, 4);
            take(f, 34, 15, 52, 5);
        } else {
            // Anything that is not a data or POS frame must be the bare two-byte D1 or an end tag
            // O1 to O4.
            card.wellFormed &= f.size() == 2 && (tag == "D1" || (tag[0] == 'O' && tag[1] >= '1' && tag[1] <= '4'));
        }
    }
    return card;
}

// Bytes 0, 1 and 4 change with k, and a fixed 0x00 and 0xFF sit between them; for example, Mark(3)
// is 03 13 00 FF 83.
CardMark Mark(int k) {
    return {std::uint8_t(k), std::uint8_t(0x10 + k), std::uint8_t(0x00), std::uint8_t(0xFF), std::uint8_t(0x80 | k)};
}

SimCard CardWithMarks(int marks) {
    SimCard card;
    card.reader = '2';
    card.number = 0x0A0B0C0D;
    card.shortNumber = 300;
    card.status = 0x5A;
    card.sessionId = 42;
    for (int k = 1; k <= marks; ++k) card.marks.push_back(Mark(k));
    return card;
}

// The count byte is markCountByte if set, otherwise marks.size(); then comes sessionId, and from
// offset 2 five bytes per mark. With 13 marks the last mark ends at 2+65 = 67, the full store.
QByteArray ExpectedStore(const SimCard& card) {
    QByteArray store(67, '\0');
    store[0] = char(card.markCountByte.value_or(std::uint8_t(card.marks.size())));
    store[1] = char(card.sessionId);
    for (int k = 0; k < int(card.marks.size()); ++k)
        for (int i = 0; i < 5; ++i) store[2 + 5 * k + i] = char(card.marks[k][i]);
    return store;
}
} // namespace

class TestSimCards : public QObject {
    Q_OBJECT
private slots:
    void crc8MatchesItsCheckValue();
    void dialogue_data();
    void dialogue();
    void cardReportLayout();
    void consoleCardCommand();
    void cardGoesOutAsOneBurstInOrder();
};

void TestSimCards::crc8MatchesItsCheckValue() {
    const char* text = "123456789";
    QCOMPARE(int(Crc8(reinterpret_cast<const std::uint8_t*>(text), 9)), 0x0B);
}

// By the rows: no marks send no data frame, 1 mark sends D2, 2 to 4 marks reach D3, 5 or more
// reach D4. The end tag is O followed by one more than the number of data frames. A count byte of
// 20, or a spoiled D4 block C, forces D4 even with fewer marks.
void TestSimCards::dialogue_data() {
    QTest::addColumn<int>("marks");
    QTest::addColumn<int>("countByte"); // -1: the number of marks
    QTest::addColumn<int>("bad");       // CardBadBlock
    QTest::addColumn<QByteArray>("tags");
    QTest::addColumn<QList<int>>("badBlocks");
    using B = CardBadBlock;
    QTest::newRow("no marks: D1 O1 POS") << 0 << -1 << int(B::None) << QByteArray("D1 O1 POS") << QList<int>{};
    QTest::newRow("one mark: D2 then O2") << 1 << -1 << int(B::None) << QByteArray("D1 D2 O2 POS") << QList<int>{};
    QTest::newRow("two marks reach D3") << 2 << -1 << int(B::None) << QByteArray("D1 D2 D3 O3 POS") << QList<int>{};
    QTest::newRow("four marks fill D3") << 4 << -1 << int(B::None) << QByteArray("D1 D2 D3 O3 POS") << QList<int>{};
    QTest::newRow("five marks reach D4") << 5 << -1 << int(B::None) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{};
    QTest::newRow("thirteen marks") << 13 << -1 << int(B::None) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{};
    QTest::newRow("count byte 20 with two marks") << 2 << 20 << int(B::None) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{};
    QTest::newRow("bad D2 block") << 1 << -1 << int(B::D2) << QByteArray("D1 D2 O2 POS") << QList<int>{1};
    QTest::newRow("bad D3 block") << 3 << -1 << int(B::D3) << QByteArray("D1 D2 D3 O3 POS") << QList<int>{2};
    QTest::newRow("bad D4 block A") << 9 << -1 << int(B::D4A) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{3};
    QTest::newRow("bad D4 block B") << 9 << -1 << int(B::D4B) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{4};
    QTest::newRow("bad D4 block C, count 9") << 9 << -1 << int(B::D4C) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{5};
    QTest::newRow("bad D4 block C forces D4 on a card of one mark")
        << 1 << -1 << int(B::D4C) << QByteArray("D1 D2 D3 D4 O4 POS") << QList<int>{5};
}

void TestSimCards::dialogue() {
    QFETCH(int, marks);
    QFETCH(int, countByte);
    QFETCH(int, bad);
    QFETCH(QByteArray, tags);
    QFETCH(QList<int>, badBlocks);

    SimCard card = CardWithMarks(marks);
    if (countByte >= 0) card.markCountByte = std::uint8_t(countByte);
    card.badBlock = CardBadBlock(bad);
    SimController sim;
    sim.PresentCard(card, 100);
    // Every frame of the card is due at the presentation time: either nothing is scheduled, or the
    // next item is at 100.
    QVERIFY(!sim.NextDueMs() || *sim.NextDueMs() == 100);
    const ReadCard read = ReadFrames(DrainMessages(sim, 100));

    QVERIFY(read.wellFormed);
    QCOMPARE(read.tags, tags);
    QCOMPARE(read.badBlocks, badBlocks);
    // What the data frames carried; bytes beyond the frames sent stay zero here.
    QByteArray expected = ExpectedStore(card);
    // The store bytes covered by 0 to 3 data frames are 0, 7, 22 (7+15) and 67 (22+45). For
    // example, two marks send D2 and D3, so the first 22 bytes are compared and the rest must be
    // zero.
    const int sentBytes = QList<int>{0, 7, 22, 67}[CardDataFrameCount(card)];
    expected = expected.left(sentBytes) + QByteArray(67 - sentBytes, '\0');
    COMPARE_BYTES(read.store, expected, QByteArray());
    QCOMPARE(read.reader, '2');
    QCOMPARE(read.number, quint32(0x0A0B0C0D));
    QCOMPARE(read.shortNumber, 300);
    QCOMPARE(read.status, 0x5A);
}

// The report is "POS", the reader, three zero bytes, the short number least significant first at 7
// and 8, the status at 9, ten zero bytes, and the card number least significant first at 20 to 23,
// which is 4+6+10+4 = 24 bytes.
void TestSimCards::cardReportLayout() {
    SimCard card;
    card.reader = '1';
    card.number = 0x0A0B0C0D;
    card.shortNumber = 0x012C; // 300
    card.status = 7;
    QByteArray expected("POS1");
    expected += QByteArray("\x00\x00\x00\x2C\x01\x07", 6) + QByteArray(10, '\0');
    expected += QByteArray("\x0D\x0C\x0B\x0A", 4);
    COMPARE_BYTES(Q(CardReport(card)), expected, QByteArray());
}

void TestSimCards::consoleCardCommand() {
    SimController sim;
    SimConsole console(sim);
    const QString reply = QString::fromStdString(
        console.Execute("card 1 123456 300 0 0102030405 AABBCCDDEE sid=42", 0));
    // An empty reply means the console accepted the command; any text is shown as the failure
    // message.
    QVERIFY2(reply.isEmpty(), qPrintable(reply));
    const QList<QByteArray> frames = DrainMessages(sim, 0);
    const ReadCard read = ReadFrames(frames);
    QCOMPARE(read.tags, QByteArray("D1 D2 D3 O3 POS"));
    QVERIFY(read.badBlocks.isEmpty());
    // The store starts with 02, the two marks given, and 2A, which is sid=42, followed by the two
    // marks' bytes as typed.
    QCOMPARE(read.store.left(12), QByteArray("\x02\x2A\x01\x02\x03\x04\x05\xAA\xBB\xCC\xDD\xEE", 12));
    QCOMPARE(read.reader, '1');
    QCOMPARE(read.number, quint32(123456));
    QCOMPARE(read.shortNumber, 300);
    QCOMPARE(read.status, 0);
    // The presented card is also recorded in the controller's card list.
    QCOMPARE(sim.Cards().size(), std::size_t(1));
}

void TestSimCards::cardGoesOutAsOneBurstInOrder() {
    // A poll answered while the card's frames wait must not split them.
    SimController sim;
    // A card of one mark queues D1, D2, O2 and POS at time 0; the poll fed at the same time must
    // come after all four, as the fifth message.
    sim.PresentCard(CardWithMarks(1), 0);
    sim.Feed("TUR", 0);
    const QList<QByteArray> out = DrainMessages(sim, 0);
    QCOMPARE(out.size(), 5);
    QCOMPARE(out[0], QByteArray("D1"));
    QVERIFY(out[3].startsWith("POS"));
    QCOMPARE(out[4], QByteArray("NIKET"));
}

QTEST_GUILESS_MAIN(TestSimCards)
#include "tst_sim_cards.moc"
