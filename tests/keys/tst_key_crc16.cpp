// The key component's CRC-16 operations: the code stored and checked low
// byte first.
#include <QtTest>

#include <random>
#include <vector>

#include "crc16.h"
#include "key_crc16.h"
#include "keys_fixtures.h"

using keys_test::Hex32;

namespace {

// Copies the text's bytes into a vector, because the CRC functions take unsigned byte pointers.
std::vector<std::uint8_t> Bytes(const QByteArray& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

}  // namespace

class TestKeyCrc16 : public QObject {
    Q_OBJECT

private slots:
    void calcKnownAnswers_data();
    void calcKnownAnswers();
    void calcCountZeroOrNegative_data();
    void calcCountZeroOrNegative();
    void check_data();
    void check();
    void residueOverCodeIsConstant();
};

void TestKeyCrc16::calcKnownAnswers_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("code");
    QTest::newRow("digits 1 to 9") << QByteArray("123456789") << quint32(0x906E);
    QTest::newRow("abc") << QByteArray("abc") << quint32(0x9E25);
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << quint32(0xF078);
}

void TestKeyCrc16::calcKnownAnswers() {
    QFETCH(QByteArray, input);
    QFETCH(quint32, code);
    const auto data = Bytes(input);
    // Both outputs start at 0x55, so a call that never writes them fails the comparison.
    std::uint8_t low = 0x55;
    std::uint8_t high = 0x55;
    CalcCrc16(data.data(), std::int32_t(data.size()), low, high);
    // The code is split so that low holds bits 0 to 7 and high holds bits 8 to 15; e.g. 0x906E
    // gives low 0x6E and high 0x90.
    QVERIFY2(low == (code & 0xFF) && high == (code >> 8),
             qPrintable("input " + input.toHex(' ') + ": expected " + Hex32(code) + ", got low " +
                        Hex32(low) + " high " + Hex32(high)));
}

void TestKeyCrc16::calcCountZeroOrNegative_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("zero") << 0;
    QTest::newRow("minus one") << -1;
    QTest::newRow("most negative") << int(INT32_MIN);
}

void TestKeyCrc16::calcCountZeroOrNegative() {
    QFETCH(int, count);
    const std::uint8_t data[4] = {0x31, 0x32, 0x33, 0x34};
    std::uint8_t low = 0x55;
    std::uint8_t high = 0x55;
    // For zero or negative counts, both outputs must become 0 rather than keep their preset;
    // INT32_MIN must be treated like -1.
    CalcCrc16(data, count, low, high);
    QCOMPARE(Hex32(low), Hex32(0));
    QCOMPARE(Hex32(high), Hex32(0));
}

void TestKeyCrc16::check_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("expected");
    const QByteArray digits("123456789");
    // The code follows the data low byte first, so 0x906E is stored as 6E 90 and the exchanged
    // order must fail.
    QTest::newRow("digits, code low first") << digits + "\x6E\x90" << 9 << true;
    QTest::newRow("digits, code bytes exchanged") << digits + "\x90\x6E" << 9 << false;
    QTest::newRow("digits, code one bit off") << digits + "\x6F\x90" << 9 << false;
    QTest::newRow("digits, one data bit off") << QByteArray("123456788\x6E\x90") << 9 << false;
    // With length 0, only the two code bytes are read, and they must be 00 00; this matches
    // CalcCrc16 giving 0 for a count of 0.
    QTest::newRow("length 0, 00 00") << QByteArray("\x00\x00", 2) << 0 << true;
    QTest::newRow("length 0, 01 00") << QByteArray("\x01\x00", 2) << 0 << false;
    QTest::newRow("length 0, 00 01") << QByteArray("\x00\x01", 2) << 0 << false;
    QTest::newRow("length 0, bytes after the code ignored")
        << QByteArray("\x00\x00\xFF", 3) << 0 << true;

    // 255 is the largest length the uint8_t parameter can carry; its code comes from CalcCrc16 and
    // is appended low byte first.
    QByteArray longest(255, '\xA5');
    const auto bytes = Bytes(longest);
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    CalcCrc16(bytes.data(), 255, low, high);
    QTest::newRow("length 255, own code") << longest + char(low) + char(high) << 255 << true;
}

void TestKeyCrc16::check() {
    QFETCH(QByteArray, data);
    QFETCH(int, length);
    QFETCH(bool, expected);
    const auto bytes = Bytes(data);
    // The length is cast to uint8_t, so every row keeps it between 0 and 255.
    QVERIFY2(CheckCrc16(bytes.data(), std::uint8_t(length)) == expected,
             qPrintable("data " + data.toHex(' ') + " length " + QByteArray::number(length)));
}

// Any block followed by its own code, low byte first, has the X-25 residue 0x0F47.
void TestKeyCrc16::residueOverCodeIsConstant() {
    std::mt19937 random(77);
    for (int round = 0; round < 100; ++round) {
        // Each round uses a random block of 1 to 64 bytes; the fixed seed repeats the same blocks
        // on every run.
        std::vector<std::uint8_t> data(1 + random() % 64);
        for (auto& b : data)
            b = std::uint8_t(random());
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        CalcCrc16(data.data(), std::int32_t(data.size()), low, high);
        data.push_back(low);
        data.push_back(high);
        QCOMPARE(Hex32(Crc16(data.data(), std::int32_t(data.size()))), Hex32(0x0F47));
    }
}

QTEST_GUILESS_MAIN(TestKeyCrc16)
#include "tst_key_crc16.moc"
