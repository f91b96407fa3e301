// The card-data dialogue: D1, the data frames D2/D3/D4, the end frames O1..O4
// and the card report POS, fed through the report parser as the controller
// sends them.
#include "crc8.h"
#include "report_parser.h"
#include "test_support.h"

#include <QObject>
#include <QTest>

#include <cstdint>

namespace {

// The 67 store bytes the data frames carry: count, session byte, 13 marks.
struct StoreImage {
    // Fixed layout of 67 bytes: byte 0 is the mark count, byte 1 the session byte, and bytes 2..66
    // hold thirteen marks of five bytes each (2 + 13 * 5 = 67).
    std::string bytes;

    // Marks may be shorter than 65 bytes. The loop pads up to 67 with bytes that step through
    // 0xA0, 0xA1, … and repeat every 64, so they can never be confused with a real mark from
    // thirteenMarks or fiveMarks.
    StoreImage(std::uint8_t count, std::uint8_t session, std::string marks = {}) {
        bytes.push_back(char(count));
        bytes.push_back(char(session));
        bytes += marks;
        // Unused mark bytes get a pattern of their own so a wrong slice shows.
        for (int i = 0; bytes.size() < 67; ++i) bytes.push_back(char(0xA0 + i % 0x40));
    }
    // D2 carries bytes 0..6: the count, the session byte and mark 1 (2 + 5 = 7).
    std::string d2() const { return bytes.substr(0, 7); }
    // D3 carries bytes 7..21, which are marks 2-4. After D2 and D3 a card can therefore hold up to
    // 4 marks, and that is the count the "D1 D2 D3 O3" row uses.
    std::string d3() const { return bytes.substr(7, 15); }
    // D4 block A is bytes 22..36, marks 5-7.
    std::string d4a() const { return bytes.substr(22, 15); }
    // Block B is bytes 37..51, marks 8-10. This is why a bad B only matters above 7 marks in
    // blockCrcError.
    std::string d4b() const { return bytes.substr(37, 15); }
    // Block C is bytes 52..66, marks 11-13. A bad C only matters above 10 marks.
    std::string d4c() const { return bytes.substr(52, 15); }
    // Returns the first n marks, 5 * n bytes starting after the count and session bytes. For n up
    // to 13 it stays inside the 67 bytes.
    std::string marks(int n) const { return bytes.substr(2, std::size_t(5 * n)); }
};

// A payload followed by its CRC-8, or by a wrong one.
std::string block(const std::string& payload, bool goodCrc = true) {
    const std::uint8_t crc = Crc8(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
    // XOR with the non-zero 0x5A always changes the byte, so the bad trailer can never equal the
    // right CRC by chance.
    return payload + char(goodCrc ? crc : crc ^ 0x5A);
}

// A D2 frame is 10 bytes long: "D2", 7 payload bytes and one CRC byte.
std::string d2Frame(const StoreImage& img, bool good = true) { return "D2" + block(img.d2(), good); }
std::string d3Frame(const StoreImage& img, bool good = true) { return "D3" + block(img.d3(), good); }
// A D4 frame is 50 bytes long: "D4" followed by three 16-byte blocks, and each block carries its
// own CRC. That lets a test spoil any single block.
std::string d4Frame(const StoreImage& img, bool goodA = true, bool goodB = true, bool goodC = true) {
    return "D4" + block(img.d4a(), goodA) + block(img.d4b(), goodB) + block(img.d4c(), goodC);
}

// "D1", `dataFrames` data frames (0..3) and the matching end frame.
std::string dialogue(const StoreImage& img, int dataFrames) {
    std::string s = "D1";
    if (dataFrames >= 1) s += d2Frame(img);
    if (dataFrames >= 2) s += d3Frame(img);
    if (dataFrames >= 3) s += d4Frame(img);
    // The end frame's digit is one more than the number of data frames. For example, 0 frames
    // gives "O1" and 3 frames gives "O4".
    s += 'O';
    s += char('1' + dataFrames);
    return s;
}

// The 24-character card report: "POS", direction, sixteen bytes (8-9 short
// number, 10 status), and the card number least significant byte first.
std::string cardReport(char direction, std::uint16_t shortNumber = 0, std::uint8_t status = 0,
                       std::uint32_t number = 0) {
    // The report is 3 + 1 + 3 + 2 + 1 + 10 + 4 = 24 bytes. The 0xEE filler makes any misread slice
    // visible.
    std::string r = "POS";
    r += direction;
    r += std::string(3, char(0xEE));
    // The short number goes low byte first. For example, 300 = 0x012C is sent as 2C 01, at 1-based
    // report positions 8-9.
    r += char(shortNumber & 0xFF);
    r += char(shortNumber >> 8);
    r += char(status);
    r += std::string(10, char(0xEE));
    // For example, 0x0A0B0C0D is sent as 0D 0C 0B 0A at positions 21..24.
    for (int i = 0; i < 4; ++i) r += char((number >> (8 * i)) & 0xFF);
    return r;
}

// Builds five marks from 25 consecutive characters. For example, 'a' gives 'a'..'y'.
std::string fiveMarks(char first) {
    std::string m;
    for (int i = 0; i < 25; ++i) m += char(first + i);
    return m;
}

// Builds thirteen marks: 65 distinct bytes 0x10..0x50, so every mark position can be told apart.
std::string thirteenMarks() {
    std::string m;
    for (int i = 0; i < 65; ++i) m += char(0x10 + i);
    return m;
}

// Copies len raw bytes of the parser's card store starting at from. The store is compared as raw
// bytes because it also holds the count and session byte.
std::string storeBytes(const ReportParser& p, std::size_t from, std::size_t len) {
    const auto& s = p.Cards().CardStore();
    return std::string(reinterpret_cast<const char*>(s.data()) + from, len);
}

} // namespace

// Lets TInversStatus serve as a QFETCH column in direction_data.
Q_DECLARE_METATYPE(TInversStatus)

class TestCardDialogue : public QObject {
    Q_OBJECT

private slots:
    // Each link's store starts as the digits, whatever other links received.
    void storeStartsAsDigits() {
        std::string digits;
        // The expected store is 90 bytes of "0123456789" repeated nine times.
        for (int i = 0; i < 9; ++i) digits += "0123456789";
        ReportParser other;
        // A full 13-mark dialogue on another parser comes first, so a store shared between parsers
        // would no longer read as digits.
        feed(other, dialogue(StoreImage(13, 0x2A, thirteenMarks()), 3));
        ReportParser p;
        COMPARE_HEX(storeBytes(p, 0, 90), digits);
    }

    // Every accepted sequence, fed whole and byte by byte with failed reads.
    void acceptedSequence_data() {
        QTest::addColumn<int>("dataFrames");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withFailedReads");
        const struct {
            const char* name;
            int frames;
            int count;
        } rows[] = {
            {"D1 O1", 0, 0},
            {"D1 D2 O2", 1, 1},
            {"D1 D2 D3 O3", 2, 4},
            {"D1 D2 D3 D4 O4", 3, 13},
        };
        // Every sequence runs twice, once fed whole and once through failed reads. The parse must
        // not depend on how the bytes arrive.
        for (const auto& r : rows) {
            QTest::addRow("%s whole", r.name) << r.frames << r.count << false;
            QTest::addRow("%s with failed reads", r.name) << r.frames << r.count << true;
        }
    }
    void acceptedSequence() {
        QFETCH(int, dataFrames);
        QFETCH(int, count);
        QFETCH(bool, withFailedReads);
        ReportParser p;
        Recorder rec(p);
        // Count matches the number of marks the frames carry: 0, 1, 4 or 13.
        const StoreImage img(std::uint8_t(count), 0x2A, thirteenMarks());

        // Frame by frame: each one taken, the stage advancing, the buffer empty.
        std::vector<std::pair<std::string, int>> frames = {{"D1", 0}};
        if (dataFrames >= 1) frames.push_back({d2Frame(img), 1});
        if (dataFrames >= 2) frames.push_back({d3Frame(img), 2});
        if (dataFrames >= 3) frames.push_back({d4Frame(img), 3});
        // Each end frame moves the stage to 4, the only stage in which a card report is taken.
        frames.push_back({std::string("O") + char('1' + dataFrames), 4});
        for (const auto& [frame, stage] : frames) {
            if (withFailedReads)
                feedWithFailedReads(p, frame);
            else
                feed(p, frame);
            // An empty buffer after each frame proves the frame was consumed exactly, with nothing
            // left over and nothing still waiting.
            QVERIFY2(p.RxBuffer().empty(), qPrintable(QStringLiteral("frame [%1] left [%2]")
                                                          .arg(hex(frame), hex(p.RxBuffer()))));
            QCOMPARE(int(p.Cards().CardStage()), stage);
        }
        // The dialogue frames themselves raise no event; only the card report does.
        QVERIFY(rec.events.empty());

        feed(p, cardReport('1'));
        QCOMPARE(rec.names(), QStringList{QStringLiteral("CardData")});
        const SeenEvent& e = rec.events[0];
        QVERIFY(e.buffer.empty()); // emptied before CardData
        QCOMPARE(e.card.ReadDataStatus, rdsRxDataIn);
        QCOMPARE(e.card.MarkCnt, count);
        // With no data frame the session byte 0x2A is never sent, so a zero count must report
        // session 0.
        QCOMPARE(e.card.SessionID, count == 0 ? 0 : 0x2A);
        COMPARE_HEX(e.card.Marks, img.marks(count));
        QVERIFY(!e.card.fDataError);
        QCOMPARE(int(p.Cards().CardStage()), 4);
        // The store starts as the digits '0' and '1' (0x30 and 0x31), so reading 0 here shows that
        // O1 writes zero into the count and session bytes.
        if (count == 0) {
            QCOMPARE(int(p.Cards().CardStore()[0]), 0);
            QCOMPARE(int(p.Cards().CardStore()[1]), 0);
        }
    }

    void o1UnderInversGivesEmptyCard() {
        ReportParser p;
        // Under isInvers, direction '1' maps to rdsRxDataOut.
        p.Invers = isInvers;
        Recorder rec(p);
        // D1 followed directly by O1 means no marks; the report must then give an empty card and
        // no error.
        feed(p, "D1O1" + cardReport('1'));
        QCOMPARE(rec.events.size(), std::size_t(1));
        const TCardDataArgs& c = rec.events[0].card;
        QCOMPARE(c.ReadDataStatus, rdsRxDataOut);
        QCOMPARE(p.ReadDataStatus(), rdsRxDataOut);
        QCOMPARE(c.MarkCnt, 0);
        QCOMPARE(c.SessionID, 0);
        QVERIFY(c.Marks.empty());
        QVERIFY(!c.fDataError);
    }

    void d2Crc_data() {
        QTest::addColumn<bool>("goodCrc");
        QTest::newRow("correct CRC") << true;
        QTest::newRow("wrong CRC") << false;
    }
    // A wrong CRC never rejects the frame: same data, only fDataError differs.
    void d2Crc() {
        QFETCH(bool, goodCrc);
        ReportParser p;
        Recorder rec(p);
        const std::string mark = "\x01\x02\x03\x04\x05";
        const StoreImage img(1, 0x2A, mark);
        feed(p, "D1" + d2Frame(img, goodCrc) + "O2" + cardReport('2'));
        QCOMPARE(rec.events.size(), std::size_t(1));
        const TCardDataArgs& c = rec.events[0].card;
        QCOMPARE(c.MarkCnt, 1);
        // 42 is the session byte 0x2A from the image.
        QCOMPARE(c.SessionID, 42);
        COMPARE_HEX(c.Marks, mark);
        QCOMPARE(c.fDataError, !goodCrc);
        // The flag is kept on the parser's card state as well as copied into the event.
        QCOMPARE(p.Cards().DataErrorFlag(), !goodCrc);
    }

    // Blocks B and C count only when the card holds marks there (more than 7
    // and more than 10 marks, by the count as stored).
    void blockCrcError_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("badBlock");
        QTest::addColumn<bool>("expectError");
        QTest::newRow("D3 bad, 4 marks") << 4 << "D3" << true;
        // Block A holds mark 5 onward, but its CRC still counts with only 1 mark.
        QTest::newRow("block A bad, 1 mark") << 1 << "A" << true;
        QTest::newRow("block B bad, 7 marks") << 7 << "B" << false;
        QTest::newRow("block B bad, 8 marks") << 8 << "B" << true;
        QTest::newRow("block C bad, 9 marks") << 9 << "C" << false;
        // Ten marks end inside block B, so block C holds none of them.
        QTest::newRow("block C bad, 10 marks") << 10 << "C" << false;
        QTest::newRow("block C bad, 11 marks") << 11 << "C" << true;
        // The check uses the raw stored count 20, not the 13 it is clamped to, so block C counts.
        QTest::newRow("block C bad, count 20") << 20 << "C" << true;
        QTest::newRow("all good, 13 marks") << 13 << "" << false;
    }
    void blockCrcError() {
        QFETCH(int, count);
        QFETCH(QString, badBlock);
        QFETCH(bool, expectError);
        ReportParser p;
        Recorder rec(p);
        const StoreImage img(std::uint8_t(count), 0x33, thirteenMarks());
        // Exactly one frame or block gets a wrong CRC, chosen by name; the empty name spoils none.
        const std::string stream = "D1" + d2Frame(img) + d3Frame(img, badBlock != "D3") +
                                   d4Frame(img, badBlock != "A", badBlock != "B", badBlock != "C") + "O4" +
                                   cardReport('1');
        feed(p, stream);
        QCOMPARE(rec.events.size(), std::size_t(1));
        const TCardDataArgs& c = rec.events[0].card;
        QCOMPARE(c.fDataError, expectError);
        // The payload is stored whatever the check said.
        const int n = count > 13 ? 13 : count;
        COMPARE_HEX(c.Marks, img.marks(n));
        // All 67 bytes, the count included, must land in the store even after a failed check.
        COMPARE_HEX(storeBytes(p, 0, 67), img.bytes);
    }

    void markCountLimitedTo13_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("count 13") << 13;
        QTest::newRow("count 14") << 14;
        QTest::newRow("count 20") << 20;
        QTest::newRow("count 255") << 255;
    }
    void markCountLimitedTo13() {
        QFETCH(int, count);
        ReportParser p;
        Recorder rec(p);
        const StoreImage img(std::uint8_t(count), 0x01, thirteenMarks());
        feed(p, dialogue(img, 3) + cardReport('1'));
        QCOMPARE(rec.events.size(), std::size_t(1));
        // A count of 255 still yields 13 marks of 65 bytes.
        QCOMPARE(rec.events[0].card.MarkCnt, 13);
        QCOMPARE(rec.events[0].card.Marks.size(), std::size_t(65));
        COMPARE_HEX(rec.events[0].card.Marks, thirteenMarks());
        QCOMPARE(int(p.Cards().CardStore()[0]), count); // the stored count is not changed
    }

    // A count of 0 from a data frame hands on SessionID 0 and clears it in the store.
    void zeroCountFromD2ClearsSession() {
        ReportParser p;
        Recorder rec(p);
        // The D2 frame carries a mark, but a count of 0 must hide it.
        const StoreImage img(0, 0x2A, fiveMarks('a'));
        feed(p, dialogue(img, 1) + cardReport('1'));
        QCOMPARE(rec.events.size(), std::size_t(1));
        QCOMPARE(rec.events[0].card.MarkCnt, 0);
        QCOMPARE(rec.events[0].card.SessionID, 0);
        QVERIFY(rec.events[0].card.Marks.empty());
        // The session byte in the store is overwritten with 0, not left at 0x2A.
        QCOMPARE(int(p.Cards().CardStore()[1]), 0);
    }

    void cardNumbers_data() {
        QTest::addColumn<uint>("number");
        QTest::addColumn<int>("shortNumber");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("cardId");
        // Bytes 0D 0C 0B 0A at positions 21..24 and 2C 01 at 8..9.
        QTest::newRow("0A0B0C0D and 300") << 0x0A0B0C0Du << 300 << 0x5A << "0A0B0C0D";
        // The maximum of every field checks that no sign or width loss occurs: "FFFFFFFF", 65535
        // and 255.
        QTest::newRow("all ones") << 0xFFFFFFFFu << 65535 << 255 << "FFFFFFFF";
        QTest::newRow("zeros") << 0u << 0 << 0 << "00000000";
        QTest::newRow("low byte only") << 0x000000ABu << 1 << 1 << "000000AB";
    }
    void cardNumbers() {
        QFETCH(uint, number);
        QFETCH(int, shortNumber);
        QFETCH(int, status);
        QFETCH(QString, cardId);
        ReportParser p;
        Recorder rec(p);
        const std::string report = cardReport('1', std::uint16_t(shortNumber), std::uint8_t(status), number);
        feed(p, "D1O1" + report);
        QCOMPARE(rec.events.size(), std::size_t(1));
        const TCardDataArgs& c = rec.events[0].card;
        // CardId is the number as upper-case hex, most significant byte first, while the wire
        // sends it least significant first.
        QCOMPARE(QString::fromStdString(c.CardId), cardId);
        QCOMPARE(c.IntCardId, shortNumber);
        QCOMPARE(c.Status_Card, status);
    }

    void cardNumberByteOrderOnTheWire() {
        // Built by hand, independent of cardReport: 4 + 16 + 4 = 24 bytes, with the number bytes
        // least significant first.
        std::string report = "POS1" + std::string(16, '\0') + "\x0D\x0C\x0B\x0A";
        // Zero-based indexes 7 and 8 are the short-number bytes. 2C 01 read low byte first gives
        // 0x012C = 300.
        report[7] = char(0x2C);
        report[8] = char(0x01);
        QCOMPARE(report.size(), std::size_t(24));
        ReportParser p;
        Recorder rec(p);
        feed(p, "D1O1" + report);
        QCOMPARE(rec.events.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(rec.events[0].card.CardId), QStringLiteral("0A0B0C0D"));
        QCOMPARE(rec.events[0].card.IntCardId, 300);
    }

    void direction_data() {
        QTest::addColumn<TInversStatus>("invers");
        QTest::addColumn<char>("digit");
        QTest::addColumn<int>("expected");
        QTest::newRow("POS1 isNotInvers") << isNotInvers << '1' << int(rdsRxDataIn);
        QTest::newRow("POS2 isNotInvers") << isNotInvers << '2' << int(rdsRxDataOut);
        QTest::newRow("POS1 isInvers") << isInvers << '1' << int(rdsRxDataOut);
        QTest::newRow("POS2 isInvers") << isInvers << '2' << int(rdsRxDataIn);
        // A digit other than 1 or 2 on a fresh parser leaves the status at rdsUnknown.
        QTest::newRow("POS3 on a new link") << isInvers << '3' << int(rdsUnknown);
    }
    void direction() {
        QFETCH(TInversStatus, invers);
        QFETCH(char, digit);
        QFETCH(int, expected);
        ReportParser p;
        p.Invers = invers;
        Recorder rec(p);
        feed(p, "D1O1" + cardReport(digit));
        QCOMPARE(rec.events.size(), std::size_t(1));
        QCOMPARE(int(rec.events[0].card.ReadDataStatus), expected);
        // The recorder captured the link property while handling the event, so it already equals
        // the new status.
        QCOMPARE(rec.events[0].property, expected); // stored before the event
        QCOMPARE(int(p.ReadDataStatus()), expected);
    }

    void otherDirectionDigitKeepsPrevious_data() {
        QTest::addColumn<char>("digit");
        QTest::newRow("digit 3") << '3';
        QTest::newRow("digit 0") << '0';
        QTest::newRow("zero byte") << '\0';
    }
    void otherDirectionDigitKeepsPrevious() {
        QFETCH(char, digit);
        ReportParser p;
        Recorder rec(p);
        // The first report, '2' under the default, sets rdsRxDataOut. The second report's digit is
        // neither '1' nor '2', so the status stays Out.
        feed(p, "D1O1" + cardReport('2') + cardReport(digit));
        QCOMPARE(rec.events.size(), std::size_t(2));
        QCOMPARE(rec.events[1].card.ReadDataStatus, rdsRxDataOut);
        QCOMPARE(p.ReadDataStatus(), rdsRxDataOut);
    }

    // Not at stage 4: no event, the report stays and blocks the stream.
    void reportOutsideStage4_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("new link, stage 0") << QByteArray();
        QTest::newRow("after D1") << QByteArray("D1");
        // One D2 frame leaves the dialogue at stage 1.
        QTest::newRow("after D2, stage 1") << qbytes("D1" + d2Frame(StoreImage(1, 1)));
    }
    void reportOutsideStage4() {
        QFETCH(QByteArray, before);
        ReportParser p;
        Recorder rec(p);
        feed(p, str(before));
        const int stage = p.Cards().CardStage();
        // Precondition: each row really stops short of stage 4.
        QVERIFY(stage != 4);
        const std::string report = cardReport('1');
        feed(p, report);
        QVERIFY(rec.events.empty());
        // The whole 24-byte report stays in the buffer untouched.
        COMPARE_HEX(p.RxBuffer(), report);
        QCOMPARE(int(p.Cards().CardStage()), stage);
        // Everything after it is hidden until the buffer is emptied.
        feed(p, "OPE1");
        QVERIFY(rec.events.empty());
        p.ClearRxBuffer(); // the idle timer
        // After the buffer is cleared, a full dialogue followed by the same report works again.
        feed(p, "D1O1" + report);
        QCOMPARE(rec.names(), QStringList{QStringLiteral("CardData")});
    }

    void repeatedReportRepeatsMarks() {
        ReportParser p;
        Recorder rec(p);
        const StoreImage img(2, 0x07, fiveMarks('k'));
        // With count 2, mark 2 travels in D3, whose CRC is spoiled. The second report follows
        // without any new dialogue.
        feed(p, "D1" + d2Frame(img) + d3Frame(img, false) + "O3" + cardReport('1') + cardReport('2', 5));
        QCOMPARE(rec.events.size(), std::size_t(2));
        // A second report at stage 4 hands on the same marks again, from the store.
        COMPARE_HEX(rec.events[1].card.Marks, rec.events[0].card.Marks);
        COMPARE_HEX(rec.events[1].card.Marks, img.marks(2));
        QCOMPARE(rec.events[1].card.SessionID, 7);
        QVERIFY(rec.events[1].card.fDataError); // kept until the next D1
        QCOMPARE(rec.events[1].card.ReadDataStatus, rdsRxDataOut);
        // The short number 5 comes from the second report itself.
        QCOMPARE(rec.events[1].card.IntCardId, 5);
        QCOMPARE(int(p.Cards().CardStage()), 4);
    }

    void twoDialoguesFirstBadSecondGood() {
        ReportParser p;
        Recorder rec(p);
        const StoreImage first(1, 0x11, fiveMarks('A'));
        const StoreImage second(1, 0x22, fiveMarks('a'));
        // The second D1 resets the error flag set by the first dialogue, so only the first event
        // reports an error.
        feed(p, "D1" + d2Frame(first, false) + "O2" + cardReport('1', 1) + "D1" + d2Frame(second) + "O2" +
                    cardReport('1', 2));
        QCOMPARE(rec.events.size(), std::size_t(2));
        QVERIFY(rec.events[0].card.fDataError);
        QVERIFY(!rec.events[1].card.fDataError);
        COMPARE_HEX(rec.events[0].card.Marks, first.marks(1));
        COMPARE_HEX(rec.events[1].card.Marks, second.marks(1));
        QCOMPARE(rec.events[1].card.SessionID, 0x22);
    }

    void marksWithZeroBytes() {
        ReportParser p;
        Recorder rec(p);
        // The explicit length 15 keeps the embedded zero bytes that a C-string constructor would
        // cut off.
        const std::string marks("\x00\x00\x01\x00\x00" "\x00\xFF\x00\x00\x00" "\x00\x00\x00\x00\x00", 15);
        const StoreImage img(3, 0x00, marks);
        // Two data frames carry 4 marks' worth of data, but count 3 uses only 15 bytes. The marks
        // must come through zero bytes intact.
        feed(p, dialogue(img, 2) + cardReport('1'));
        QCOMPARE(rec.events.size(), std::size_t(1));
        QCOMPARE(rec.events[0].card.MarkCnt, 3);
        QCOMPARE(rec.events[0].card.SessionID, 0);
        COMPARE_HEX(rec.events[0].card.Marks, marks);
    }

    // An end frame earlier than the count implies hands on what the store held
    // from the dialogue before.
    void earlyEndFrameKeepsOlderMarks() {
        ReportParser p;
        Recorder rec(p);
        const StoreImage full(13, 0x01, thirteenMarks());
        // The first dialogue fills every mark slot of the store.
        feed(p, dialogue(full, 3) + cardReport('1'));
        const StoreImage shorter(5, 0x02, fiveMarks('a'));
        // The second dialogue claims 5 marks but sends only D2, so only mark 1 is new.
        feed(p, dialogue(shorter, 1) + cardReport('1'));
        QCOMPARE(rec.events.size(), std::size_t(2));
        // substr(5, 20) is marks 2-5 of the first dialogue, still held in the store.
        const std::string expected = shorter.marks(1) + thirteenMarks().substr(5, 20);
        COMPARE_HEX(rec.events[1].card.Marks, expected);
    }

    // Frames out of sequence are not taken and stay in the buffer.
    void frameOutOfSequence_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("frame");
        // All 13 marks are present, so any frame is a valid frame in itself; only its place in the
        // sequence is wrong.
        const StoreImage img(13, 1, thirteenMarks());
        const QByteArray stage1 = qbytes("D1" + d2Frame(img));
        const QByteArray stage2 = qbytes("D1" + d2Frame(img) + d3Frame(img));
        QTest::newRow("O2 at stage 0") << QByteArray("D1") << QByteArray("O2");
        QTest::newRow("O4 at stage 0") << QByteArray("D1") << QByteArray("O4");
        QTest::newRow("D3 at stage 0") << QByteArray("D1") << qbytes(d3Frame(img));
        QTest::newRow("D4 at stage 0") << QByteArray("D1") << qbytes(d4Frame(img));
        QTest::newRow("O1 at stage 1") << stage1 << QByteArray("O1");
        QTest::newRow("O3 at stage 1") << stage1 << QByteArray("O3");
        QTest::newRow("D2 again at stage 1") << stage1 << qbytes(d2Frame(img));
        QTest::newRow("O2 at stage 2") << stage2 << QByteArray("O2");
        // After O1 the dialogue is at stage 4; only D1 or a card report is accepted there.
        QTest::newRow("O1 at stage 4") << QByteArray("D1O1") << QByteArray("O1");
        QTest::newRow("D2 at stage 4") << QByteArray("D1O1") << qbytes(d2Frame(img));
        // Nine of the ten bytes of a D2 frame: the parser must wait rather than take a partial
        // frame.
        QTest::newRow("D2 one byte short") << QByteArray("D1") << qbytes(d2Frame(img).substr(0, 9));
    }
    void frameOutOfSequence() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, frame);
        ReportParser p;
        feed(p, str(before));
        // Precondition: the lead-in was fully consumed, so whatever is left in the buffer
        // afterwards is the frame under test.
        QVERIFY(p.RxBuffer().empty());
        const int stage = p.Cards().CardStage();
        // A snapshot of the store, to show that a rejected frame writes nothing.
        const std::string storeBefore = storeBytes(p, 0, 90);
        feed(p, str(frame));
        // The rejected frame is kept byte for byte.
        COMPARE_HEX(p.RxBuffer(), str(frame));
        QCOMPARE(int(p.Cards().CardStage()), stage);
        COMPARE_HEX(storeBytes(p, 0, 90), storeBefore);
    }

    // "D1" restarts the dialogue from any stage and clears the error flag.
    void d1RestartsFromAnyStage_data() {
        QTest::addColumn<QByteArray>("before");
        const StoreImage img(13, 1, thirteenMarks());
        // Each row leaves the error flag set, so the restart can be seen clearing it.
        QTest::newRow("stage 1, bad CRC") << qbytes("D1" + d2Frame(img, false));
        QTest::newRow("stage 2") << qbytes("D1" + d2Frame(img) + d3Frame(img, false));
        QTest::newRow("stage 3") << qbytes("D1" + d2Frame(img) + d3Frame(img) + d4Frame(img, false));
        // Stage 4 reached through an O2 after a bad D2.
        QTest::newRow("stage 4") << qbytes("D1" + d2Frame(img, false) + "O2");
    }
    void d1RestartsFromAnyStage() {
        QFETCH(QByteArray, before);
        ReportParser p;
        feed(p, str(before));
        // Both preconditions are checked so the row cannot pass trivially.
        QVERIFY(p.Cards().CardStage() != 0);
        QVERIFY(p.Cards().DataErrorFlag());
        feed(p, "D1");
        QCOMPARE(int(p.Cards().CardStage()), 0);
        QVERIFY(!p.Cards().DataErrorFlag());
        QVERIFY(p.RxBuffer().empty());
    }

    // Two links on two ports (watch runs one a port): A takes "D1", a D2 frame
    // with one mark of session 42 and "O2"; B then runs a whole dialogue of
    // its own without marks; then A's card report comes. A reports its own
    // card, as it does when fed alone.
    void linksKeepTheirOwnCards_data() {
        QTest::addColumn<bool>("interleaved");
        QTest::newRow("A alone") << false;
        QTest::newRow("B's dialogue in between") << true;
    }
    void linksKeepTheirOwnCards() {
        QFETCH(bool, interleaved);
        ReportParser a;
        ReportParser b;
        Recorder recA(a);
        Recorder recB(b);
        const std::string mark = "\x01\x02\x03\x04\x05";
        feed(a, "D1" + d2Frame(StoreImage(1, 42, mark)) + "O2");
        // B's O1 zeroes B's count and session, which would corrupt A if the two links shared a
        // store.
        if (interleaved) feed(b, "D1O1" + cardReport('2'));
        feed(a, cardReport('1'));
        QCOMPARE(recA.events.size(), std::size_t(1));
        QCOMPARE(recA.events[0].card.MarkCnt, 1);
        QCOMPARE(recA.events[0].card.SessionID, 42);
        COMPARE_HEX(recA.events[0].card.Marks, mark);
        if (interleaved) {
            QCOMPARE(recB.events.size(), std::size_t(1));
            QCOMPARE(recB.events[0].card.MarkCnt, 0);
            QCOMPARE(recB.events[0].card.SessionID, 0);
        }
        // B's "O1" cleared B's count only.
        QCOMPARE(int(a.Cards().CardStore()[0]), 1);
        // A's session byte 42 is still in A's store.
        QCOMPARE(int(a.Cards().CardStore()[1]), 42);
    }

    // The window answers a card at once with a direction command, which empties
    // the buffer; what follows in the same notification parses normally.
    void cardHandlerAnswersWithDirectionCommand() {
        ReportParser p;
        Recorder rec(p);
        // The handler clears the buffer during the event. The parser must then continue with the
        // bytes still to come in the same feed instead of the old buffer contents.
        p.OnEvent = [&](const LinkEvent& e) {
            rec.record(e);
            if (std::holds_alternative<CardData>(e)) p.ClearRxBuffer();
        };
        // "OPE1" follows the report in the same chunk and must still raise ControlProxod.
        feed(p, "D1O1" + cardReport('1') + "OPE1");
        QCOMPARE(rec.names(), (QStringList{QStringLiteral("CardData"), QStringLiteral("ControlProxod")}));
        QVERIFY(rec.events[0].buffer.empty());
        QVERIFY(p.RxBuffer().empty());
    }

    void cardHandlerThrows() {
        ReportParser p;
        p.OnEvent = [](const LinkEvent& e) {
            if (std::holds_alternative<CardData>(e)) throw std::runtime_error("card handler");
        };
        // "PXD1" after the report lets the test check that parsing resumes after the throw.
        const std::string stream = "D1O1" + cardReport('1') + "PXD1";
        std::size_t i = 0;
        try {
            // Stepping byte by byte leaves i at the byte whose Step threw.
            for (; i < stream.size(); ++i) p.Step(stream[i]);
            QFAIL("no exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("card handler"));
        }
        // i = 27 is the 24th report byte after the 4 bytes of "D1O1", so the event is raised on
        // the report's last byte.
        QCOMPARE(i, std::size_t(4 + 23));
        // Buffer, stage and direction were all updated before the handler ran, so the throw leaves
        // them in place.
        QVERIFY(p.RxBuffer().empty());
        QCOMPARE(int(p.Cards().CardStage()), 4);
        QCOMPARE(p.ReadDataStatus(), rdsRxDataIn);
        // This recorder sees only events from the remaining stream.
        Recorder rec(p);
        // Resumes after the byte that threw. "PXD1" must parse normally and set ssProxodIn.
        feed(p, stream.substr(i + 1));
        QCOMPARE(p.SendStatus(), ssProxodIn);
        QCOMPARE(rec.names(), QStringList{QStringLiteral("ControlSend")});
    }

    // With no event handler the card report is still taken.
    void cardReportWithoutHandler() {
        ReportParser p;
        // Under isInvers, '2' maps to rdsRxDataIn. Reaching it shows the report was fully
        // processed even with no OnEvent.
        p.Invers = isInvers;
        feed(p, "D1O1" + cardReport('2'));
        QVERIFY(p.RxBuffer().empty());
        QCOMPARE(p.ReadDataStatus(), rdsRxDataIn);
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCardDialogue)
#include "tst_card_dialogue.moc"
