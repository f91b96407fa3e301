// The one hex decoder: a digit and a pair, either case; anything else refused.
#include <QtTest>

#include "hex_digits.h"

class TestHexDigits : public QObject {
    Q_OBJECT

private slots:
    void pair_data();
    void pair();
    void everyByteOfBothCases();
    void everyCharacter();
    void encoder();
};

void TestHexDigits::pair_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("00") << QByteArray("00") << 0x00;
    QTest::newRow("09") << QByteArray("09") << 0x09;
    QTest::newRow("A5 upper") << QByteArray("A5") << 0xA5;
    QTest::newRow("a5 lower") << QByteArray("a5") << 0xA5;
    QTest::newRow("fF mixed") << QByteArray("fF") << 0xFF;
    // The first character is the high nibble: "1E" gives 1*16 + 14 = 30.
    QTest::newRow("high digit is the first") << QByteArray("1E") << 0x1E;
    // The neighbours of each range in ASCII.
    QTest::newRow("'/' before 0") << QByteArray("/0") << -1;
    QTest::newRow("':' after 9") << QByteArray("0:") << -1;
    QTest::newRow("'@' before A") << QByteArray("@0") << -1;
    QTest::newRow("'G' after F") << QByteArray("0G") << -1;
    QTest::newRow("'`' before a") << QByteArray("`0") << -1;
    QTest::newRow("'g' after f") << QByteArray("g0") << -1;
    QTest::newRow("blank") << QByteArray(" 1") << -1;
    // The explicit length keeps the NUL. Without it the array would stop at "1".
    QTest::newRow("NUL") << QByteArray("1\0", 2) << -1;
    // On a platform where char is signed this byte is negative. It must still be refused and must
    // not index outside a table.
    QTest::newRow("byte 0xB0 (a UTF-8 half)") << QByteArray("\xB0" "0") << -1;
}

void TestHexDigits::pair() {
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    const int actual = hex_digits::PairValue(text[0], text[1]);
    QVERIFY2(actual == expected, qPrintable("pair " + text.toHex(' ') + ": expected " +
                                            QByteArray::number(expected) + ", got " +
                                            QByteArray::number(actual)));
}

// Every byte's upper- and lower-case pair decodes back to that byte.
void TestHexDigits::everyByteOfBothCases() {
    for (int b = 0; b < 256; ++b) {
        // toHex gives lower-case digits, so upper-case is made first and lower-case from that.
        const QByteArray upper = QByteArray(1, char(b)).toHex().toUpper();
        const QByteArray lower = upper.toLower();
        QCOMPARE(hex_digits::PairValue(upper[0], upper[1]), b);
        QCOMPARE(hex_digits::PairValue(lower[0], lower[1]), b);
    }
}

// Of the 256 byte values exactly the 22 digits decode, each to its value; the
// table and the digit function agree for every one.
void TestHexDigits::everyCharacter() {
    const QByteArray digits = "0123456789abcdefABCDEF";
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        const int at = digits.indexOf(c);
        // The position in the digits string gives the value. Lower-case letters sit at 10 to 15.
        // Upper-case letters sit at 16 to 21, so 6 is taken off: 'F' at 21 gives 15.
        const int expected = at < 0 ? -1 : (at < 16 ? at : at - 6);
        QCOMPARE(hex_digits::Value(c), expected);
        // The table is indexed by the unsigned byte b, not by c, so bytes 0x80 to 0xFF index 128
        // to 255.
        QCOMPARE(int(hex_digits::kDigitValues[std::size_t(b)]), expected);
        // As the high digit the value counts sixteen times: 'a' gives 160. A refused digit refuses
        // the whole pair.
        QCOMPARE(hex_digits::PairValue(c, '0'), expected < 0 ? -1 : expected * 16);
        QCOMPARE(hex_digits::PairValue('0', c), expected);
    }
}

void TestHexDigits::encoder() {
    for (int b = 0; b < 256; ++b) {
        const QByteArray expected = QByteArray(1, char(b)).toHex().toUpper();
        // The encoder must give upper-case digits: 0xA5 gives 'A' and '5'.
        QCOMPARE(hex_digits::High(std::uint8_t(b)), expected[0]);
        QCOMPARE(hex_digits::Low(std::uint8_t(b)), expected[1]);
    }
}

QTEST_GUILESS_MAIN(TestHexDigits)
#include "tst_hex_digits.moc"
