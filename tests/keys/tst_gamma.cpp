// Block encryption, counter update and gamma of the key files.
#include <QtTest>

#include <random>
#include <vector>

#include "gamma_cases.h"
#include "gamma_reference.h"
#include "gost_gamma.h"
#include "keys_fixtures.h"

using namespace keys_test;

namespace {

// The generator is seeded in each test, so the keys and a failing run repeat exactly.
GammaKey RandomKey(std::mt19937& random) {
    GammaKey key;
    for (auto& k : key)
        k = std::uint32_t(random());
    return key;
}

// Each byte keeps the low 8 bits of one draw.
std::vector<std::uint8_t> RandomBytes(std::mt19937& random, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    return bytes;
}

// GammaCrypt over zero bytes leaves the gamma itself.
std::vector<std::uint8_t> GammaOf(std::uint8_t blocks, std::uint32_t n1, std::uint32_t n2,
                                  const GammaKey& key, const GammaSBox& sbox,
                                  std::size_t size = 8 * 32) {
    // The default size of 256 bytes holds 32 blocks of 8. Callers pass a larger size to see the
    // bytes past the last block.
    std::vector<std::uint8_t> data(size, 0);
    GammaCrypt(blocks, n1, n2, data.data(), key, sbox);
    return data;
}

// Comparing hex text makes a failed QCOMPARE print the bytes.
QByteArray Hex(const std::vector<std::uint8_t>& bytes) {
    return HexBytes(bytes.data(), bytes.size());
}

}  // namespace

class TestGamma : public QObject {
    Q_OBJECT

private slots:
    void counterUpdate_data();
    void counterUpdate();
    void counterUpdateIsStandardLessTheCarry();
    void blockEncryptionStandardExample();
    void oneBlockIsEncryptionOfUpdatedSynchro();
    void secondBlockStartsFromFirstGamma();
    void gammaStepGivesFirstBlock();
    void gammaAgreesWithSecondDerivation_data();
    void gammaAgreesWithSecondDerivation();
    void twiceRestoresData();
    void zeroBlocksChangeNothing();
    void countAbove32CountsAs32_data();
    void countAbove32CountsAs32();
    void bytesAfterLastBlockUntouched();
};

void TestGamma::counterUpdate_data() {
    QTest::addColumn<quint32>("n1");
    QTest::addColumn<quint32>("n2");
    QTest::addColumn<quint32>("n1After");
    QTest::addColumn<quint32>("n2After");
    for (const test_cases::CounterUpdateCase& c : test_cases::kCounterUpdateCases)
        QTest::newRow(c.name) << c.n1 << c.n2 << c.n1After << c.n2After;
}

// The words are updated in place through copies, then compared as 0x-prefixed, 8-digit hex.
void TestGamma::counterUpdate() {
    QFETCH(quint32, n1);
    QFETCH(quint32, n2);
    QFETCH(quint32, n1After);
    QFETCH(quint32, n2After);
    std::uint32_t a = n1;
    std::uint32_t b = n2;
    GammaCounterUpdate(a, b);
    QCOMPARE(Hex32(a), Hex32(n1After));
    QCOMPARE(Hex32(b), Hex32(n2After));
}

// Differs from the standard's end-around carry exactly for N2 from 0xFEFEFEFD up.
void TestGamma::counterUpdateIsStandardLessTheCarry() {
    // The first run covers 0xFEFEFE00 to 0xFEFEFF3F, across the 0xFEFEFEFD threshold. The second
    // covers 0xFFFFFF00 to 0xFFFFFFFF and stops when v wraps to 0.
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0xFEFEFE00u; v != 0xFEFEFF40u; ++v)
        values.push_back(v);
    for (std::uint32_t v = 0xFFFFFF00u; v != 0; ++v)
        values.push_back(v);
    std::mt19937 random(2015);
    for (int i = 0; i < 10000; ++i)
        values.push_back(std::uint32_t(random()));

    int differing = 0;
    for (std::uint32_t n2 : values) {
        std::uint32_t n1 = 0;
        std::uint32_t actual = n2;
        GammaCounterUpdate(n1, actual);
        const std::uint32_t expected = ExpectedNextN2(n2);
        QVERIFY2(actual == expected, qPrintable("N2 " + Hex32(n2) + ": expected " + Hex32(expected) +
                                                ", got " + Hex32(actual)));
        // The updated N2 is never zero for any value tried.
        QVERIFY(actual >= 1);
        if (actual != StandardNextN2(n2)) {
            QVERIFY2(n2 >= 0xFEFEFEFDu, qPrintable("N2 " + Hex32(n2)));
            ++differing;
        }
    }
    // From 0xFEFEFEFD to 0xFEFEFF3F there are 0x43 values, and the top run has 0x100. So at least
    // 0x40 + 0x100 values must differ, and the random draws can only add more.
    QVERIFY(differing >= 0x40 + 0x100);
}

// GOST R 34.12-2015, 64-bit example, with the param-Z table: N1 the low word.
void TestGamma::blockEncryptionStandardExample() {
    std::uint32_t n1 = 0x76543210u;
    std::uint32_t n2 = 0xfedcba98u;
    GostEncryptBlock(n1, n2, kExampleKey, ParamZ());
    // Hex32(n1).mid(2) drops the second 0x, so the 64-bit block prints high word N2 first, then
    // N1.
    QCOMPARE(Hex32(n2) + Hex32(n1).mid(2), QByteArray("0x4EE901E5C2D8CA3D"));
}

void TestGamma::oneBlockIsEncryptionOfUpdatedSynchro() {
    const std::uint32_t s1 = 0x01234567u;
    const std::uint32_t s2 = 0x89ABCDEFu;
    // The test expects the counter step to be plain addition here. Neither sum wraps for these
    // words: N1 gives 0x02244668 and N2 gives 0x8AACCEF3.
    std::uint32_t n1 = s1 + 0x01010101u;
    std::uint32_t n2 = s2 + 0x01010104u;
    GostEncryptBlock(n1, n2, kExampleKey, ParamZ());
    // Gamma bytes run N1 then N2, each with its least significant byte first.
    const std::vector<std::uint8_t> expected = {
        std::uint8_t(n1), std::uint8_t(n1 >> 8), std::uint8_t(n1 >> 16), std::uint8_t(n1 >> 24),
        std::uint8_t(n2), std::uint8_t(n2 >> 8), std::uint8_t(n2 >> 16), std::uint8_t(n2 >> 24)};
    QCOMPARE(Hex(GammaOf(1, s1, s2, kExampleKey, ParamZ(), 8)), Hex(expected));
}

// The second block is rebuilt from the first block's gamma, not from the synchro. Its 8 bytes are
// read back into N1 and N2, updated, then encrypted.
void TestGamma::secondBlockStartsFromFirstGamma() {
    const auto gamma = GammaOf(2, 0xDEADBEEFu, 0x00C0FFEEu, kExampleKey, ParamZ(), 16);
    std::uint32_t n1 = 0;
    std::uint32_t n2 = 0;
    for (int i = 0; i < 4; ++i) {
        n1 |= std::uint32_t(gamma[i]) << (8 * i);
        n2 |= std::uint32_t(gamma[4 + i]) << (8 * i);
    }
    GammaCounterUpdate(n1, n2);
    GostEncryptBlock(n1, n2, kExampleKey, ParamZ());
    const std::vector<std::uint8_t> second(gamma.begin() + 8, gamma.end());
    const std::vector<std::uint8_t> expected = {
        std::uint8_t(n1), std::uint8_t(n1 >> 8), std::uint8_t(n1 >> 16), std::uint8_t(n1 >> 24),
        std::uint8_t(n2), std::uint8_t(n2 >> 8), std::uint8_t(n2 >> 16), std::uint8_t(n2 >> 24)};
    QCOMPARE(Hex(second), Hex(expected));
}

void TestGamma::gammaStepGivesFirstBlock() {
    std::uint32_t n1 = 0x11111111u;
    std::uint32_t n2 = 0xFFFFFFFFu;
    GammaStep(n1, n2, kExampleKey, ParamZ());
    const auto gamma = GammaOf(1, 0x11111111u, 0xFFFFFFFFu, kExampleKey, ParamZ(), 8);
    // The top byte is cast before the 24-bit shift, so a byte of 0x80 or more does not shift into
    // an int's sign bit.
    QCOMPARE(Hex32(n1), Hex32(gamma[0] | gamma[1] << 8 | gamma[2] << 16 | std::uint32_t(gamma[3]) << 24));
    QCOMPARE(Hex32(n2), Hex32(gamma[4] | gamma[5] << 8 | gamma[6] << 16 | std::uint32_t(gamma[7]) << 24));
}

void TestGamma::gammaAgreesWithSecondDerivation_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<quint32>("n1");
    QTest::addColumn<quint32>("n2");
    for (const test_cases::GammaRunCase& c : test_cases::kGammaRunCases)
        QTest::newRow(c.name) << c.blocks << c.n1 << c.n2;
}

// Each case runs with the example key and two random keys seeded from the case. ReferenceGamma
// receives GostEncryptBlock as its block step, so only how blocks and counters chain is compared.
void TestGamma::gammaAgreesWithSecondDerivation() {
    QFETCH(int, blocks);
    QFETCH(quint32, n1);
    QFETCH(quint32, n2);
    std::mt19937 random(n1 ^ n2 ^ std::uint32_t(blocks));
    for (const GammaKey& key : {kExampleKey, RandomKey(random), RandomKey(random)}) {
        const GammaSBox sbox = ParamZ();
        const auto expected = ReferenceGamma(blocks, n1, n2, [&](std::uint32_t& a, std::uint32_t& b) {
            GostEncryptBlock(a, b, key, sbox);
        });
        QCOMPARE(Hex(GammaOf(std::uint8_t(blocks), n1, n2, key, sbox, 8 * blocks)), Hex(expected));
    }
}

// For every count from 1 to 32, a second pass with the same key and synchro restores the data. The
// first check shows that the first pass changed it.
void TestGamma::twiceRestoresData() {
    std::mt19937 random(42);
    for (int blocks = 1; blocks <= 32; ++blocks) {
        const auto plain = RandomBytes(random, 8 * blocks);
        const GammaKey key = RandomKey(random);
        const std::uint32_t n1 = std::uint32_t(random());
        const std::uint32_t n2 = std::uint32_t(random());
        auto data = plain;
        GammaCrypt(std::uint8_t(blocks), n1, n2, data.data(), key, ParamZ());
        QVERIFY2(data != plain, qPrintable("blocks " + QByteArray::number(blocks)));
        GammaCrypt(std::uint8_t(blocks), n1, n2, data.data(), key, ParamZ());
        QCOMPARE(Hex(data), Hex(plain));
    }
}

// A count of zero leaves all 64 bytes unchanged.
void TestGamma::zeroBlocksChangeNothing() {
    std::mt19937 random(7);
    const auto plain = RandomBytes(random, 64);
    auto data = plain;
    GammaCrypt(0, 0x12345678u, 0x9ABCDEF0u, data.data(), kExampleKey, ParamZ());
    QCOMPARE(Hex(data), Hex(plain));
}

void TestGamma::countAbove32CountsAs32_data() {
    QTest::addColumn<int>("blocks");
    QTest::newRow("33") << 33;
    QTest::newRow("64") << 64;
    QTest::newRow("255") << 255;
}

// Counts of 33, 64 and 255 give the same 256 bytes as 32. Bytes 256 to 299 stay as they were. N2
// of 0xFEFEFEFE lies in the range where the update differs from the standard's.
void TestGamma::countAbove32CountsAs32() {
    QFETCH(int, blocks);
    std::mt19937 random(33);
    const auto plain = RandomBytes(random, 300);
    auto as32 = plain;
    auto asMore = plain;
    GammaCrypt(32, 0x0BADF00Du, 0xFEFEFEFEu, as32.data(), kExampleKey, ParamZ());
    GammaCrypt(std::uint8_t(blocks), 0x0BADF00Du, 0xFEFEFEFEu, asMore.data(), kExampleKey,
               ParamZ());
    QCOMPARE(Hex(asMore), Hex(as32));
    const std::vector<std::uint8_t> tail(asMore.begin() + 256, asMore.end());
    const std::vector<std::uint8_t> plainTail(plain.begin() + 256, plain.end());
    QCOMPARE(Hex(tail), Hex(plainTail));
}

// Three blocks cover bytes 0 to 23. The any_of check shows they were written, and bytes 24 to 39
// must stay zero.
void TestGamma::bytesAfterLastBlockUntouched() {
    const auto gamma = GammaOf(3, 1u, 2u, kExampleKey, ParamZ(), 40);
    QVERIFY(std::any_of(gamma.begin(), gamma.begin() + 24, [](std::uint8_t b) { return b != 0; }));
    const std::vector<std::uint8_t> tail(gamma.begin() + 24, gamma.end());
    QCOMPARE(Hex(tail), Hex(std::vector<std::uint8_t>(16, 0)));
}

QTEST_GUILESS_MAIN(TestGamma)
#include "tst_gamma.moc"
