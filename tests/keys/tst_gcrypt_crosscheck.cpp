// Cross-check of the block encryption and the gamma against an independent
// implementation: libgcrypt's GOST 28147-89 in ECB mode with the param-Z table.
#include <QtTest>

#include <gcrypt.h>

#include <random>
#include <vector>

#include "gamma_reference.h"
#include "gost_gamma.h"
#include "keys_fixtures.h"

using namespace keys_test;

namespace {

// Object identifier passed to GCRYCTL_SET_SBOX in the constructor to select libgcrypt's
// substitution table; the comparisons below rely on it naming the same table that ParamZ() gives
// the code under test.
constexpr const char* kParamZOid = "1.2.643.7.1.2.5.1.1";

// libgcrypt takes the key K0 first, each word least significant byte first,
// and the block N1 then N2 in the same byte order.
class GcryptGost {
public:
    // Opens an ECB handle, sets the S-box, then sets the key. Each call's result goes through
    // check, so a failure does not abort: it leaves ok() false, and the tests look at ok() after
    // construction and after encrypting.
    explicit GcryptGost(const GammaKey& key) {
        check(gcry_cipher_open(&handle_, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0));
        // gcry_cipher_set_sbox ends in a semicolon of its own, so the control call is spelt out.
        check(gcry_cipher_ctl(handle_, GCRYCTL_SET_SBOX, const_cast<char*>(kParamZOid), 0));
        std::uint8_t bytes[32];
        // Word w fills bytes 4w to 4w+3, least significant byte first; e.g. key[0] = 0x04030201
        // gives the bytes 01 02 03 04.
        for (int w = 0; w < 8; ++w)
            for (int i = 0; i < 4; ++i)
                bytes[4 * w + i] = std::uint8_t(key[w] >> (8 * i));
        check(gcry_cipher_setkey(handle_, bytes, sizeof bytes));
    }
    // Copying is deleted, so only one object ever owns and closes a given handle.
    ~GcryptGost() { gcry_cipher_close(handle_); }
    GcryptGost(const GcryptGost&) = delete;
    GcryptGost& operator=(const GcryptGost&) = delete;

    // N1 goes into block bytes 0 to 3 and N2 into bytes 4 to 7, each low byte first; the block is
    // encrypted in place and both words are rebuilt in the same order. E.g. n1 = 0x76543210
    // becomes the bytes 10 32 54 76.
    void encrypt(std::uint32_t& n1, std::uint32_t& n2) {
        std::uint8_t block[8];
        for (int i = 0; i < 4; ++i) {
            block[i] = std::uint8_t(n1 >> (8 * i));
            block[4 + i] = std::uint8_t(n2 >> (8 * i));
        }
        check(gcry_cipher_encrypt(handle_, block, sizeof block, nullptr, 0));
        // Both words must be cleared, since the loop below only ORs bytes into them.
        n1 = n2 = 0;
        for (int i = 0; i < 4; ++i) {
            n1 |= std::uint32_t(block[i]) << (8 * i);
            n2 |= std::uint32_t(block[4 + i]) << (8 * i);
        }
    }

    bool ok() const { return ok_; }

private:
    // Logs libgcrypt's text for the error and clears ok_. Nothing sets ok_ back to true, so one
    // failed call marks the object for good.
    void check(gcry_error_t error) {
        if (error != 0) {
            qWarning("libgcrypt: %s", gcry_strerror(error));
            ok_ = false;
        }
    }

    gcry_cipher_hd_t handle_ = nullptr;
    bool ok_ = true;
};

GammaKey RandomKey(std::mt19937& random) {
    GammaKey key;
    for (auto& k : key)
        k = std::uint32_t(random());
    return key;
}

// Hex32 gives "0x" and eight digits, and mid(2) drops the "0x", so the key prints as one unbroken
// run of hex for failure messages.
QByteArray KeyHex(const GammaKey& key) {
    QByteArray text;
    for (std::uint32_t k : key)
        text += Hex32(k).mid(2);
    return text;
}

}  // namespace

class TestGcryptCrossCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void standardExampleThroughLibgcrypt();
    void blockEncryptionMatchesLibgcrypt();
    void gammaMatchesLibgcryptDerivation();
};

void TestGcryptCrossCheck::initTestCase() {
    // gcry_check_version must come before other libgcrypt use; the library is then marked
    // initialised before any cipher is opened.
    QVERIFY(gcry_check_version(nullptr) != nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
}

// The harness itself: libgcrypt with this byte order gives the published answer.
void TestGcryptCrossCheck::standardExampleThroughLibgcrypt() {
    GcryptGost gost(kExampleKey);
    QVERIFY(gost.ok());
    std::uint32_t n1 = 0x76543210u;
    std::uint32_t n2 = 0xfedcba98u;
    gost.encrypt(n1, n2);
    QVERIFY(gost.ok());
    // N2 is read as the high half and N1 as the low half of one 64-bit value.
    QCOMPARE(Hex32(n2) + Hex32(n1).mid(2), QByteArray("0x4EE901E5C2D8CA3D"));
}

void TestGcryptCrossCheck::blockEncryptionMatchesLibgcrypt() {
    // A fixed seed makes each run test the same 200 keys with 50 blocks each. A failure prints its
    // key and block so the case can be run again.
    std::mt19937 random(3412);
    const GammaSBox sbox = ParamZ();
    for (int keys = 0; keys < 200; ++keys) {
        const GammaKey key = RandomKey(random);
        GcryptGost gost(key);
        QVERIFY(gost.ok());
        for (int blocks = 0; blocks < 50; ++blocks) {
            const std::uint32_t p1 = std::uint32_t(random());
            const std::uint32_t p2 = std::uint32_t(random());
            // The e pair goes through libgcrypt and the a pair through GostEncryptBlock, both
            // starting from the same plaintext.
            std::uint32_t e1 = p1, e2 = p2, a1 = p1, a2 = p2;
            gost.encrypt(e1, e2);
            GostEncryptBlock(a1, a2, key, sbox);
            QVERIFY2(a1 == e1 && a2 == e2,
                     qPrintable("key " + KeyHex(key) + " block N1 " + Hex32(p1) + " N2 " +
                                Hex32(p2) + ": expected " + Hex32(e1) + " " + Hex32(e2) +
                                ", got " + Hex32(a1) + " " + Hex32(a2)));
        }
    }
}

void TestGcryptCrossCheck::gammaMatchesLibgcryptDerivation() {
    std::mt19937 random(2809);
    const GammaSBox sbox = ParamZ();
    // The first four rounds use these fixed N2 values and later rounds use random ones.
    const std::uint32_t edgeN2[] = {0xFEFEFEFCu, 0xFEFEFEFDu, 0xFFFFFFFFu, 0u};
    for (int round = 0; round < 40; ++round) {
        const GammaKey key = RandomKey(random);
        const std::uint32_t n1 = std::uint32_t(random());
        const std::uint32_t n2 = round < 4 ? edgeN2[round] : std::uint32_t(random());
        // Between 1 and 32 blocks, so 8 to 256 bytes; the count fits the uint8_t that GammaCrypt
        // takes.
        const int blocks = 1 + int(random() % 32);
        GcryptGost gost(key);
        // ReferenceGamma gets libgcrypt's encryption as its block step, so the expected bytes do
        // not pass through GostEncryptBlock.
        const auto expected = ReferenceGamma(blocks, n1, n2, [&](std::uint32_t& a, std::uint32_t& b) {
            gost.encrypt(a, b);
        });
        // Checked after ReferenceGamma has run, because errors from encrypt show only through
        // ok().
        QVERIFY(gost.ok());
        // The buffer holds 8 bytes per block and is zero-filled before GammaCrypt works on it.
        std::vector<std::uint8_t> actual(8 * blocks, 0);
        GammaCrypt(std::uint8_t(blocks), n1, n2, actual.data(), key, sbox);
        QVERIFY2(actual == expected,
                 qPrintable("key " + KeyHex(key) + " synchro " + Hex32(n1) + " " + Hex32(n2) +
                            " blocks " + QByteArray::number(blocks) + "\nexpected " +
                            HexBytes(expected.data(), expected.size()) + "\nactual   " +
                            HexBytes(actual.data(), actual.size())));
    }
}

QTEST_GUILESS_MAIN(TestGcryptCrossCheck)
#include "tst_gcrypt_crosscheck.moc"
