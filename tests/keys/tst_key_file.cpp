// Reading the 16-byte key file.
#include <QtTest>

#include <QFile>

#include <random>

#include "key_crc16.h"
#include "key_file.h"
#include "key_texts.h"
#include "keys_fixtures.h"

using namespace keys_test;

namespace {

// Several tests below expect this key back as the text "A0A1A2A3A4A5".
const MifareKey kPlainKey = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// Built by hand from the layout: synchro, key XOR the first gamma block, CRC-16
// of the encrypted key, low byte first.
QByteArray HandMadeFile(std::uint32_t n1, std::uint32_t n2, const MifareKey& plain,
                        const KeySettings& settings) {
    // Layout: bytes 0 to 7 hold the synchro (N1 then N2, each low byte first), bytes 8 to 13 the
    // encrypted key, and bytes 14 and 15 the CRC, low byte first. That makes 16 bytes.
    QByteArray file;
    for (std::uint32_t word : {n1, n2})
        for (int i = 0; i < 4; ++i)
            file += char(std::uint8_t(word >> (8 * i)));
    // The gamma is built from a copy of the synchro after one counter step, encrypted with the
    // deployment's key and S-box; the stored synchro stays as given.
    std::uint32_t g1 = n1;
    std::uint32_t g2 = n2;
    GammaCounterUpdate(g1, g2);
    GostEncryptBlock(g1, g2, settings.key, settings.sbox);
    std::uint8_t encrypted[6];
    for (int i = 0; i < 6; ++i)
        encrypted[i] = plain[i] ^ std::uint8_t((i < 4 ? g1 : g2) >> (8 * (i % 4)));
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    // The CRC covers only the six encrypted bytes and not the synchro.
    CalcCrc16(encrypted, 6, low, high);
    file += QByteArray(reinterpret_cast<const char*>(encrypted), 6);
    file += char(low);
    file += char(high);
    return file;
}

// Bit b is bit b%8 of byte b/8; e.g. bit 70 is bit 6 of byte 8, the first encrypted key byte.
QByteArray FlipBit(QByteArray file, int bit) {
    file[bit / 8] = char(file[bit / 8] ^ (1 << (bit % 8)));
    return file;
}

QByteArray HeldText(const KeyFileResult& result) {
    const std::string_view text = result.heldKey.Text();
    return QByteArray(text.data(), qsizetype(text.size()));
}

KeyFileResult Read(const QByteArray& file, const KeySettings& settings) {
    // The string_view carries the size, so zero bytes inside the file count.
    return ReadKeyFile(std::string_view(file.constData(), std::size_t(file.size())), settings);
}

}  // namespace

class TestKeyFile : public QObject {
    Q_OBJECT

private slots:
    void goodFileGivesKey();
    void heldKeyIsUpperCaseHex();
    void wrongSizeIsBadFormat_data();
    void wrongSizeIsBadFormat();
    void flippedBitInKeyOrCrcIsBadCrc();
    void flippedBitInSynchroGivesAnotherKey();
    void otherDeploymentKeyGivesAnotherKey();
    void madeFileMatchesHandMadeAndReadsBack();
    void demoFileLoadsWithDemoSettings();
};

void TestKeyFile::goodFileGivesKey() {
    const KeySettings settings = ExampleSettings();
    const QByteArray file = HandMadeFile(0x67452301u, 0xEFCDAB89u, kPlainKey, settings);
    const KeyFileResult result = Read(file, settings);
    QVERIFY2(result.status == KeyFileStatus::Ok, qPrintable("file " + file.toHex(' ')));
    QCOMPARE(HeldText(result), QByteArray("A0A1A2A3A4A5"));
}

void TestKeyFile::heldKeyIsUpperCaseHex() {
    const KeySettings settings = ExampleSettings();
    // Leading-zero and lower-case values check that each byte gives two upper-case digits, e.g.
    // 0x0F gives "0F".
    const MifareKey key = {0x0F, 0xab, 0x00, 0xFF, 0x9c, 0x01};
    const KeyFileResult result = Read(HandMadeFile(1, 2, key, settings), settings);
    QVERIFY(result.status == KeyFileStatus::Ok);
    QCOMPARE(HeldText(result), QByteArray("0FAB00FF9C01"));
}

void TestKeyFile::wrongSizeIsBadFormat_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("15 bytes") << 15;
    QTest::newRow("17 bytes") << 17;
    QTest::newRow("32 bytes") << 32;
}

void TestKeyFile::wrongSizeIsBadFormat() {
    QFETCH(int, size);
    const KeySettings settings = ExampleSettings();
    // Sizes up to 16 cut the good file; larger sizes pad it with zero bytes.
    QByteArray good = HandMadeFile(5, 6, kPlainKey, settings);
    // A good file cut short or with a byte more: the size alone decides.
    const QByteArray file = size <= 16 ? good.left(size) : good + QByteArray(size - 16, '\0');
    const KeyFileResult result = Read(file, settings);
    QVERIFY(result.status == KeyFileStatus::BadFormat);
    // A refused file leaves no held key.
    QVERIFY(result.heldKey.Empty());
}

void TestKeyFile::flippedBitInKeyOrCrcIsBadCrc() {
    const KeySettings settings = ExampleSettings();
    const QByteArray good = HandMadeFile(0x01020304u, 0x05060708u, kPlainKey, settings);
    // Bits 64 to 127 are bytes 8 to 15, the encrypted key and the CRC. Every single-bit change
    // there must give BadCrc.
    for (int bit = 64; bit < 128; ++bit) {
        const QByteArray file = FlipBit(good, bit);
        const KeyFileResult result = Read(file, settings);
        QVERIFY2(result.status == KeyFileStatus::BadCrc,
                 qPrintable("bit " + QByteArray::number(bit) + " file " + file.toHex(' ')));
        QVERIFY(result.heldKey.Empty());
    }
}

// The CRC covers only the encrypted key: a changed synchro passes and decrypts
// to some other key.
void TestKeyFile::flippedBitInSynchroGivesAnotherKey() {
    const KeySettings settings = ExampleSettings();
    const QByteArray good = HandMadeFile(0x01020304u, 0x05060708u, kPlainKey, settings);
    for (int bit = 0; bit < 64; ++bit) {
        const QByteArray file = FlipBit(good, bit);
        const KeyFileResult result = Read(file, settings);
        QVERIFY2(result.status == KeyFileStatus::Ok,
                 qPrintable("bit " + QByteArray::number(bit) + " file " + file.toHex(' ')));
        // The decrypted key is still shown as 12 digits.
        QCOMPARE(int(result.heldKey.Text().size()), 12);
        QVERIFY2(result.heldKey.Text() != "A0A1A2A3A4A5", qPrintable("bit " + QByteArray::number(bit)));
    }
}

void TestKeyFile::otherDeploymentKeyGivesAnotherKey() {
    const KeySettings settings = ExampleSettings();
    KeySettings other = ExampleSettings();
    // One bit of key word 7 is changed. The CRC still passes because it covers only the stored
    // ciphertext, but the decrypted key differs.
    other.key[7] ^= 1;
    const KeyFileResult result = Read(HandMadeFile(9, 9, kPlainKey, settings), other);
    QVERIFY(result.status == KeyFileStatus::Ok);
    QVERIFY(result.heldKey.Text() != "A0A1A2A3A4A5");
}

void TestKeyFile::madeFileMatchesHandMadeAndReadsBack() {
    std::mt19937 random(16);
    const KeySettings settings = ExampleSettings();
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t n1 = std::uint32_t(random());
        // Round 0 uses N2 = 0xFFFFFFFF; all other rounds draw N2 at random.
        const std::uint32_t n2 = round == 0 ? 0xFFFFFFFFu : std::uint32_t(random());
        MifareKey key;
        for (auto& b : key)
            b = std::uint8_t(random());
        const KeyFileBytes made = MakeKeyFile(n1, n2, key, settings);
        const QByteArray madeBytes(reinterpret_cast<const char*>(made.data()), 16);
        // MakeKeyFile must match the hand-made layout byte for byte and must read back to the same
        // key.
        QCOMPARE(madeBytes.toHex(' '), HandMadeFile(n1, n2, key, settings).toHex(' '));
        const KeyFileResult result = Read(madeBytes, settings);
        QVERIFY(result.status == KeyFileStatus::Ok);
        QCOMPARE(HeldText(result),
                 QByteArray(reinterpret_cast<const char*>(key.data()), 6).toHex().toUpper());
    }
}

// The demo files in the repository belong together.
void TestKeyFile::demoFileLoadsWithDemoSettings() {
    // DEMO_DIR is joined to the file name at compile time as adjacent string literals.
    const KeySettingsResult settings = LoadKeySettings(DEMO_DIR "/turnstile-console.ini");
    QVERIFY2(settings.ok, KeyRefusalText(settings.refused).c_str());
    const GammaSBox paramZ = ParamZ();
    // The S-box from the demo settings must equal ParamZ in each of its eight rows.
    for (int row = 0; row < 8; ++row)
        QCOMPARE(HexBytes(settings.settings.sbox.rows[row]), HexBytes(paramZ.rows[row]));

    QFile file(DEMO_DIR "/demo.key");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 16);
    const KeyFileResult result = Read(bytes, settings.settings);
    QVERIFY(result.status == KeyFileStatus::Ok);
    QCOMPARE(HeldText(result), QByteArray("A0A1A2A3A4A5"));
}

QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_key_file.moc"
