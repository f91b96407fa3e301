// CRC-16/X-25, the check code of the key files and the loader blocks.
#include <QtTest>

#include <random>
#include <vector>

#include "crc16.h"

namespace {

// Formats a code as "0x" and four upper-case hex digits, so a short value keeps its leading zeros:
// 0x9E5 prints as "0x09E5", and expected and actual line up in a failure message.
QByteArray Hex16(std::uint16_t value) {
    return "0x" + QByteArray::number(value, 16).rightJustified(4, '0').toUpper();
}

// Prints the bytes upper-case and space-separated, as in "1F 00 A5", so a failing random block can
// be read back from the message.
QByteArray HexBytes(const std::vector<std::uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()))
        .toHex(' ')
        .toUpper();
}

// Bit at a time, straight from the parameters: reflected 0x1021, initial
// 0xFFFF, final complement. A second derivation for the byte-wise code.
std::uint16_t ReferenceCrc(const std::vector<std::uint8_t>& data) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : data) {
        for (int bit = 0; bit < 8; ++bit) {
            // Data bits are taken least significant first, which is the reflected form. A bit is
            // mixed in when it differs from the register's low bit.
            const bool mix = ((crc ^ (b >> bit)) & 1) != 0;
            crc = std::uint16_t(crc >> 1);
            // The register shifts right, so the polynomial is applied bit-reversed: 0x1021 becomes
            // 0x8408.
            if (mix)
                crc ^= 0x8408;
        }
    }
    // With no bytes read the register is still 0xFFFF, and the complement makes it 0x0000. That is
    // the answer the zero and negative count cases expect.
    return std::uint16_t(~crc);
}

} // namespace

class TestCrc16 : public QObject {
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void agreesWithBitwiseDerivation();
};

void TestCrc16::knownAnswers_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("code");
    QTest::newRow("digits 1 to 9") << QByteArray("123456789") << 9 << 0x906E;
    QTest::newRow("abc") << QByteArray("abc") << 3 << 0x9E25;
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << 1 << 0xF078;
    // The buffer holds four bytes, but the count decides how many are read. A count of zero or
    // less must read none and give the empty block's code.
    QTest::newRow("count zero: the empty block") << QByteArray("1234") << 0 << 0x0000;
    QTest::newRow("count minus one") << QByteArray("1234") << -1 << 0x0000;
    QTest::newRow("most negative count") << QByteArray("1234") << int(INT32_MIN) << 0x0000;
}

void TestCrc16::knownAnswers() {
    QFETCH(QByteArray, input);
    QFETCH(int, count);
    QFETCH(int, code);
    const std::uint16_t actual =
        Crc16(reinterpret_cast<const std::uint8_t*>(input.constData()), count);
    QVERIFY2(actual == code, qPrintable("input " + input.toHex(' ') + " count " +
                                        QByteArray::number(count) + ": expected " +
                                        Hex16(std::uint16_t(code)) + ", got " + Hex16(actual)));
}

void TestCrc16::agreesWithBitwiseDerivation() {
    // A fixed seed makes every run draw the same 500 blocks, so a failure can be reproduced.
    std::mt19937 random(1606);
    for (int round = 0; round < 500; ++round) {
        // Lengths run from 0 to 299, so the empty block is among the cases drawn.
        std::vector<std::uint8_t> data(random() % 300);
        for (auto& b : data)
            b = std::uint8_t(random());
        const std::uint16_t expected = ReferenceCrc(data);
        const std::uint16_t actual = Crc16(data.data(), std::int32_t(data.size()));
        QVERIFY2(actual == expected, qPrintable("data " + HexBytes(data) + ": expected " +
                                                Hex16(expected) + ", got " + Hex16(actual)));
    }
}

QTEST_GUILESS_MAIN(TestCrc16)
#include "tst_crc16.moc"
