// Hex codecs, the card blocks' CRC-8, and the direction commands' wire texts.
#include "check_code_cases.h"
#include "commands.h"
#include "crc8.h"
#include "hex_codec.h"
#include "test_support.h"

#include <QObject>
#include <QTest>

#include <cstdint>

// Lets DirectionCommand serve as a QFETCH column in directionCommandHex_data.
Q_DECLARE_METATYPE(DirectionCommand)

namespace {
// A byte-pointer view of a string's data, for the CRC functions.
const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }
} // namespace

class TestCodecs : public QObject {
    Q_OBJECT

private slots:
    void hexToBytes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("empty text gives no bytes") << QByteArray() << QByteArray();
        QTest::newRow("413130 is A10") << QByteArray("413130") << QByteArray("A10");
        QTest::newRow("lower case 4a") << QByteArray("4a") << QByteArray("\x4A");
        // An odd digit count is read as if a leading zero were present: "123" gives 01 23, not 12
        // followed by a dangling nibble.
        QTest::newRow("odd length 123 reads as 0123") << QByteArray("123") << QByteArray("\x01\x23", 2);
        QTest::newRow("single digit f reads as 0f") << QByteArray("f") << QByteArray("\x0F");
        // Zero bytes in the result must be kept, not treated as the end of the data.
        QTest::newRow("zero bytes kept") << QByteArray("0000ff") << QByteArray("\x00\x00\xFF", 3);
        QTest::newRow("mixed case aBcD") << QByteArray("aBcD") << QByteArray("\xAB\xCD");
    }
    void hexToBytes() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        COMPARE_HEX(HexToBytes(str(text)), str(expected));
    }

    void hexToBytesRejects_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("letter G") << QByteArray("G");
        QTest::newRow("blank") << QByteArray(" ");
        QTest::newRow("Cyrillic letter in UTF-8") << QByteArray("\xD0\x96");
        // A bad digit after valid ones must still throw, and no partial result is returned.
        QTest::newRow("bad digit after good ones") << QByteArray("4131G0");
        QTest::newRow("0x prefix") << QByteArray("0x41");
        QTest::newRow("letter beyond F, lower case") << QByteArray("4g");
        // The embedded zero byte is counted, because the length is given explicitly.
        QTest::newRow("zero byte") << QByteArray("4\x00", 2);
    }
    void hexToBytesRejects() {
        QFETCH(QByteArray, text);
        try {
            const ByteString out = HexToBytes(str(text));
            // Reaching this line means HexToBytes returned a value; the test then fails and shows
            // what was produced.
            QFAIL(qPrintable(QStringLiteral("no exception for [%1], got [%2]").arg(hex(text), hex(out))));
        } catch (const ENotHexValue& e) {
            // Each rejection must throw ENotHexValue with exactly this message.
            QCOMPARE(QString::fromLatin1(e.what()), QStringLiteral("Not HEX value"));
        }
    }

    void bytesToHex_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // The output uses two digits per byte, upper case, with leading zeros kept.
        QTest::newRow("00 AB 0F") << QByteArray("\x00\xAB\x0F", 3) << QStringLiteral("00AB0F");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("FF 10 upper case") << QByteArray("\xFF\x10") << QStringLiteral("FF10");
    }
    void bytesToHex() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(BytesToHex(str(bytes))), expected);
    }

    void hexRoundTripOfEveryByte() {
        std::string all;
        // Every byte value 0..255, so the round trip covers all digit pairs in both directions.
        for (int b = 0; b < 256; ++b) all.push_back(char(b));
        COMPARE_HEX(HexToBytes(BytesToHex(all)), all);
    }

    void crc8CheckValues_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // Rows come from the shared check-value table test_cases::kCrc8Cases.
        for (const test_cases::CheckCodeCase& c : test_cases::kCrc8Cases)
            QTest::newRow(c.name) << QByteArray(c.input.data(), qsizetype(c.input.size()))
                                  << int(c.code);
    }
    void crc8CheckValues() {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        const std::string d = str(data);
        const int actual = Crc8(u8(d), d.size());
        // On failure both values are printed as two-digit hex, next to the input in hex.
        QVERIFY2(actual == crc, qPrintable(QStringLiteral("CRC-8 of [%1]: actual %2, expected %3")
                                               .arg(hex(d))
                                               .arg(actual, 2, 16, QLatin1Char('0'))
                                               .arg(crc, 2, 16, QLatin1Char('0'))));
    }

    // Only the right trailing byte passes; every other one fails.
    void checkCrc8TrailingByte_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("good");
        QTest::newRow("123456789 with 0B") << QByteArray("123456789") << 0x0B;
        QTest::newRow("abc with 90") << QByteArray("abc") << 0x90;
        // For an empty block the only trailer that passes is 0xFF.
        QTest::newRow("count 0 compares FF") << QByteArray() << 0xFF;
    }
    void checkCrc8TrailingByte() {
        QFETCH(QByteArray, data);
        QFETCH(int, good);
        // All 256 possible trailers are tried, so exactly one value must pass.
        for (int trailer = 0; trailer < 256; ++trailer) {
            std::string block = str(data) + char(trailer);
            const std::string before = block;
            // The count is data.size(), so the CRC byte sits at index count.
            const bool ok = CheckCrc8(u8(block), std::uint8_t(data.size()));
            QVERIFY2(ok == (trailer == good),
                     qPrintable(QStringLiteral("block [%1]: CheckCrc8 gave %2").arg(hex(block)).arg(ok)));
            COMPARE_HEX(block, before); // the block is not changed
        }
    }

    // Only the first `Count` bytes count, whatever follows the CRC byte.
    void checkCrc8IgnoresBytesAfterCrc() {
        // Nine data bytes, the right CRC 0x0B, then extra bytes that must not be read into the
        // check.
        const std::string block = std::string("123456789") + char(0x0B) + "tail";
        QVERIFY(CheckCrc8(u8(block), 9));
    }

    void directionCommandHex_data() {
        QTest::addColumn<DirectionCommand>("cmd");
        QTest::addColumn<QString>("notInvers");
        QTest::addColumn<QString>("invers");
        // Inversion swaps digit '1' and digit '2' in the second byte; the third, action byte stays
        // the same.
        QTest::newRow("SingleEntry") << DirectionCommand::SingleEntry << "413130" << "413230";
        QTest::newRow("SingleExit") << DirectionCommand::SingleExit << "413230" << "413130";
        QTest::newRow("PermanentEntry") << DirectionCommand::PermanentEntry << "413139" << "413239";
        QTest::newRow("PermanentExit") << DirectionCommand::PermanentExit << "413239" << "413139";
        QTest::newRow("CloseEntry") << DirectionCommand::CloseEntry << "413137" << "413237";
        QTest::newRow("CloseExit") << DirectionCommand::CloseExit << "413237" << "413137";
        QTest::newRow("CardEntry") << DirectionCommand::CardEntry << "413135" << "413235";
        QTest::newRow("CardExit") << DirectionCommand::CardExit << "413235" << "413135";
    }
    void directionCommandHex() {
        QFETCH(DirectionCommand, cmd);
        QFETCH(QString, notInvers);
        QFETCH(QString, invers);
        // Both texts are compared as Latin-1 strings so that a failure prints readable hex digits.
        QCOMPARE(QString::fromLatin1(DirectionCommandHex(cmd, isNotInvers).data(),
                                     qsizetype(DirectionCommandHex(cmd, isNotInvers).size())),
                 notInvers);
        QCOMPARE(QString::fromLatin1(DirectionCommandHex(cmd, isInvers).data(),
                                     qsizetype(DirectionCommandHex(cmd, isInvers).size())),
                 invers);
        // On the wire: A, the direction digit, the action.
        for (TInversStatus inv : {isNotInvers, isInvers}) {
            // Decoding the hex text gives the three bytes actually sent.
            const ByteString wire = HexToBytes(DirectionCommandHex(cmd, inv));
            QCOMPARE(int(wire.size()), 3);
            QCOMPARE(wire[0], 'A');
            // The direction digit must be '1' or '2' for either inversion setting.
            QVERIFY2(wire[1] == '1' || wire[1] == '2', qPrintable(hex(wire)));
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCodecs)
#include "tst_codecs.moc"
