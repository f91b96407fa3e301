// Demo firmware images: the layout of each line, the data check, the same
// output for the same seed, and the demo file made with the tool.
#include "crc16.h"
#include "firmware_maker.h"
#include "sim_test_support.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

class TestMakeFirmware : public QObject {
    Q_OBJECT
private slots:
    void linesHaveTheBlockLayout_data();
    void linesHaveTheBlockLayout();
    void sameSeedSameImage();
    void toolWritesTheImage();
    void demoFileIsTheToolsOutput();
};

// The rows cover one block, several blocks, and 256 blocks with seed 0, the largest count the tool
// accepts (257 is refused below).
void TestMakeFirmware::linesHaveTheBlockLayout_data() {
    QTest::addColumn<int>("blocks");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("1 block") << 1 << 1u;
    QTest::newRow("8 blocks") << 8 << 1u;
    QTest::newRow("256 blocks, seed 0") << 256 << 0u;
}

void TestMakeFirmware::linesHaveTheBlockLayout() {
    QFETCH(int, blocks);
    QFETCH(quint32, seed);
    const QByteArray text = Q(MakeFirmwareText(blocks, seed));
    QVERIFY(text.endsWith('\n'));
    // chopped(1) drops the final newline, so split does not produce an empty last entry and the
    // count matches blocks.
    const QList<QByteArray> lines = text.chopped(1).split('\n');
    QCOMPARE(lines.size(), blocks);
    // 536 upper-case hex digits decode to the 268 bytes of one line.
    const QRegularExpression hexLine("^[0-9A-F]{536}$");
    for (int i = 0; i < blocks; ++i) {
        QVERIFY2(hexLine.match(QString::fromLatin1(lines[i])).hasMatch(), qPrintable(QString::number(i)));
        const QByteArray b = QByteArray::fromHex(lines[i]);
        QCOMPARE(b.size(), 268);
        // Reads n bytes starting at `at` as little-endian; for example, bytes 0x2C 0x01 give
        // 0x012C, which is 300.
        auto le = [&](int at, int n) {
            quint32 v = 0;
            for (int k = 0; k < n; ++k) v |= quint32(quint8(b[at + k])) << (8 * k);
            return v;
        };
        // Header fields: the block index in 2 bytes, then index*256 in 4 bytes, then the total
        // block count in 2 bytes. Bytes 8 and 9 are not checked.
        QCOMPARE(le(0, 2), quint32(i));
        QCOMPARE(le(2, 4), quint32(i) * 256);
        QCOMPARE(le(6, 2), quint32(blocks));
        // The CRC-16 covers the 256 data bytes at offsets 10 to 265 and is stored in bytes 266 and
        // 267.
        const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t*>(b.constData()) + 10, 256);
        QCOMPARE(le(266, 2), quint32(crc)); // low byte first
    }
}

void TestMakeFirmware::sameSeedSameImage() {
    // The same seed must give the same text, and a different seed a different image.
    QCOMPARE(MakeFirmwareText(8, 7), MakeFirmwareText(8, 7));
    QVERIFY(MakeFirmwareText(8, 7) != MakeFirmwareText(8, 8));
    // A block does not depend on how many blocks follow, except for its count field.
    QCOMPARE(MakeFirmwareBlock(2, 8, 7).substr(10), MakeFirmwareBlock(2, 9, 7).substr(10));
    // Blocks differ from each other.
    QVERIFY(MakeFirmwareBlock(0, 8, 7).substr(10, 256) != MakeFirmwareBlock(1, 8, 7).substr(10, 256));
}

void TestMakeFirmware::toolWritesTheImage() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("fw.txt");
    QProcess tool;
    // Runs the built tool with 5 blocks, seed 3 and an output file; the file must match
    // MakeFirmwareText(5, 3) byte for byte.
    tool.start(QStringLiteral(MAKE_FIRMWARE_PATH), {"5", "--seed", "3", "--output", path});
    QVERIFY(tool.waitForFinished(10'000));
    QCOMPARE(tool.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(S(file.readAll()), MakeFirmwareText(5, 3));

    // The block counts 0 and 257, no arguments at all, and a count that is not a number must each
    // end with a nonzero exit code.
    for (const QStringList& bad : {QStringList{"0"}, QStringList{"257"}, QStringList{}, QStringList{"x"}}) {
        QProcess refused;
        refused.start(QStringLiteral(MAKE_FIRMWARE_PATH), bad);
        QVERIFY(refused.waitForFinished(10'000));
        QVERIFY2(refused.exitCode() != 0, qPrintable(bad.join(' ')));
    }
}

void TestMakeFirmware::demoFileIsTheToolsOutput() {
    // The demo file under DEMO_DIR must equal the generator's output for 8 blocks and seed 1.
    QFile file(QStringLiteral(DEMO_DIR "/firmware-8.txt"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QCOMPARE(S(file.readAll()), MakeFirmwareText(8, 1));
}

QTEST_GUILESS_MAIN(TestMakeFirmware)
#include "tst_make_firmware.moc"
