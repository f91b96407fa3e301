// The held key as the 12-byte block for the controller.
#include <QtTest>

#include "key_block.h"
#include "keys_fixtures.h"

using keys_test::HexBytes;

// Registers KeyBlockStatus so it can serve as a QTest data column.
Q_DECLARE_METATYPE(KeyBlockStatus)

class TestKeyBlock : public QObject {
    Q_OBJECT

private slots:
    void parseHexByte_data();
    void parseHexByte();
    void buildKeyBlock_data();
    void buildKeyBlock();
    void everyByteCarriesItsComplement();
    void sameKeyGivesSameBlockTwice();
};

void TestKeyBlock::parseHexByte_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("value");  // expected value; on failure the preset 0x5C stays
    QTest::newRow("0 and a") << QByteArray("0a") << false << 0x0A;
    QTest::newRow("F and f") << QByteArray("Ff") << false << 0xFF;
    QTest::newRow("00") << QByteArray("00") << false << 0x00;
    QTest::newRow("9F") << QByteArray("9F") << false << 0x9F;
    QTest::newRow("c3 lower") << QByteArray("c3") << false << 0xC3;
    // These rows must fail. Their value column holds the preset, which shows that a failed parse
    // leaves the output byte untouched.
    QTest::newRow("empty") << QByteArray() << true << 0x5C;
    QTest::newRow("one character") << QByteArray("A") << true << 0x5C;
    QTest::newRow("three characters") << QByteArray("ABC") << true << 0x5C;
    QTest::newRow("G in front") << QByteArray("G0") << true << 0x5C;
    QTest::newRow("g behind") << QByteArray("0g") << true << 0x5C;
    QTest::newRow("blank") << QByteArray(" 1") << true << 0x5C;
    QTest::newRow("minus") << QByteArray("-1") << true << 0x5C;
    // The size constructor keeps the embedded zero; the C-string constructor would stop at it and
    // give the string "1".
    QTest::newRow("zero byte") << QByteArray("1\0", 2) << true << 0x5C;
    // It is two bytes long like a valid pair, so only the digit check can refuse it.
    QTest::newRow("Cyrillic letter (two UTF-8 bytes)") << QByteArray("Ж") << true << 0x5C;
}

void TestKeyBlock::parseHexByte() {
    QFETCH(QByteArray, text);
    QFETCH(bool, failed);
    QFETCH(int, value);
    // The preset lets a failing row prove that the output was not written.
    std::uint8_t actualValue = 0x5C;
    bool actualFailed = !failed;  // the call must set it either way
    // The string_view carries an explicit size, so the embedded-zero row reaches the parser whole.
    ParseHexByte(std::string_view(text.constData(), std::size_t(text.size())), actualValue,
                 actualFailed);
    QCOMPARE(actualFailed, failed);
    QCOMPARE(int(actualValue), value);
}

void TestKeyBlock::buildKeyBlock_data() {
    QTest::addColumn<QByteArray>("heldKey");
    QTest::addColumn<KeyBlockStatus>("status");
    QTest::addColumn<QByteArray>("block");  // hex, on Ok
    // Exactly 12 digits are required. An empty held key is refused by length, like 11 or 13
    // digits.
    QTest::newRow("not loaded") << QByteArray() << KeyBlockStatus::BadLength << QByteArray();
    QTest::newRow("11 digits") << QByteArray("A0A1A2A3A4A") << KeyBlockStatus::BadLength
                               << QByteArray();
    QTest::newRow("13 digits") << QByteArray("A0A1A2A3A4A50") << KeyBlockStatus::BadLength
                               << QByteArray();
    // Each digit n becomes the byte ((15-n)<<4)|n, so 0 gives F0, 1 gives E1, A gives 5A and F
    // gives 0F. Twelve digits give twelve bytes.
    QTest::newRow("nibbles 0, 1, A, F")
        << QByteArray("01AF01AF01AF") << KeyBlockStatus::Ok
        << QByteArray("F0 E1 5A 0F F0 E1 5A 0F F0 E1 5A 0F");
    QTest::newRow("demo key") << QByteArray("A0A1A2A3A4A5") << KeyBlockStatus::Ok
                              << QByteArray("5A F0 5A E1 5A D2 5A C3 5A B4 5A A5");
    QTest::newRow("lower case accepted") << QByteArray("a0a1a2a3a4a5") << KeyBlockStatus::Ok
                                         << QByteArray("5A F0 5A E1 5A D2 5A C3 5A B4 5A A5");
    QTest::newRow("all digits") << QByteArray("0123456789BC") << KeyBlockStatus::Ok
                                << QByteArray("F0 E1 D2 C3 B4 A5 96 87 78 69 4B 3C");
    // When the length is right, a non-hex character gives BadParams instead of BadLength, wherever
    // it stands.
    QTest::newRow("first pair bad") << QByteArray("X0A1A2A3A4A5") << KeyBlockStatus::BadParams
                                    << QByteArray();
    QTest::newRow("last pair bad") << QByteArray("A0A1A2A3A4AZ") << KeyBlockStatus::BadParams
                                   << QByteArray();
    QTest::newRow("blank inside") << QByteArray("A0A1 2A3A4A5") << KeyBlockStatus::BadParams
                                  << QByteArray();
}

void TestKeyBlock::buildKeyBlock() {
    QFETCH(QByteArray, heldKey);
    QFETCH(KeyBlockStatus, status);
    QFETCH(QByteArray, block);
    const KeyBlockResult result =
        BuildKeyBlock(std::string_view(heldKey.constData(), std::size_t(heldKey.size())));
    QCOMPARE(int(result.status), int(status));
    // The block is compared only on Ok; its content is not checked for refusals.
    if (status == KeyBlockStatus::Ok)
        QCOMPARE(HexBytes(result.block), block);
}

// Whatever the key, no block byte has equal nibbles.
void TestKeyBlock::everyByteCarriesItsComplement() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // For every byte value, the key is that value's two digits repeated six times.
    for (int byte = 0; byte < 256; ++byte) {
        std::string key;
        for (int i = 0; i < 6; ++i) {
            key += kDigits[byte >> 4];
            key += kDigits[byte & 0xF];
        }
        const KeyBlockResult result = BuildKeyBlock(key);
        QVERIFY(result.status == KeyBlockStatus::Ok);
        for (std::uint8_t b : result.block) {
            // The high nibble must equal the complement of the low nibble; e.g. for 0x5A, the high
            // nibble is 5 and ~0x5A & 0xF is also 5.
            QVERIFY2((b >> 4) == (~b & 0xF),
                     qPrintable("key " + QByteArray::fromStdString(key) + " block " +
                                HexBytes(result.block)));
        }
        // The low nibbles give back the digits. For byte 0x3C, the first block bytes are C3 and
        // 3C, whose low nibbles are 3 and C.
        QCOMPARE(int(result.block[0] & 0xF), byte >> 4);
        QCOMPARE(int(result.block[1] & 0xF), byte & 0xF);
    }
}

// Flashing does not consume the held key: a second press sends the same block.
void TestKeyBlock::sameKeyGivesSameBlockTwice() {
    const std::string held = "5F3C0A9B7E21";
    // Two calls on one string must give identical blocks, and the string itself must be left as it
    // was.
    const KeyBlockResult first = BuildKeyBlock(held);
    const KeyBlockResult second = BuildKeyBlock(held);
    QVERIFY(first.status == KeyBlockStatus::Ok && second.status == KeyBlockStatus::Ok);
    QCOMPARE(HexBytes(second.block), HexBytes(first.block));
    QCOMPARE(QByteArray::fromStdString(held), QByteArray("5F3C0A9B7E21"));
}

QTEST_GUILESS_MAIN(TestKeyBlock)
#include "tst_key_block.moc"
