// The key-file tool, run as the technician runs it.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "key_file.h"
#include "keys_fixtures.h"

using namespace keys_test;

namespace {

struct Run {
    int exitCode = -1;
    QString output;  // standard output and error together
};

Run RunTool(const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(MAKE_KEYFILE_PATH, arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool WriteFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString kPlainKey = "5F3C0A9B7E21";

}  // namespace

class TestMakeKeyfile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writesFileThatReadsBack_data();
    void writesFileThatReadsBack();
    void randomSynchroWhenLeftOut();
    void refusedArguments_data();
    void refusedArguments();
    void badSettingsNamedWithoutValues();

private:
    QTemporaryDir dir_;
    QString settings_;
};

void TestMakeKeyfile::initTestCase() {
    QVERIFY(dir_.isValid());
    settings_ = dir_.filePath("settings.ini");
    QVERIFY(WriteFile(settings_, QByteArray("[keys]\ngamma_sbox = ") + kParamZHex +
                                     "\nkey_file_key = " + kExampleKeyHex + "\n"));
}

void TestMakeKeyfile::writesFileThatReadsBack_data() {
    QTest::addColumn<bool>("keyOnStdin");
    QTest::newRow("key as argument") << false;
    QTest::newRow("key on standard input") << true;
}

void TestMakeKeyfile::writesFileThatReadsBack() {
    QFETCH(bool, keyOnStdin);
    const QString out = dir_.filePath(QStringLiteral("out-%1.key").arg(keyOnStdin));
    const Run run = RunTool({"--settings", settings_, "--synchro", "0123456789abcdef", "--key",
                             keyOnStdin ? "-" : kPlainKey.toLower(), "--out", out},
                            keyOnStdin ? (kPlainKey + "\r\n").toLatin1() : QByteArray());
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));

    const QByteArray bytes = ReadFile(out);
    QCOMPARE(bytes.size(), 16);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("01 23 45 67 89 ab cd ef"));
    const KeyFileResult result =
        ReadKeyFile(std::string_view(bytes.constData(), 16), ExampleSettings());
    QVERIFY(result.status == KeyFileStatus::Ok);
    QCOMPARE(QString::fromStdString(std::string(result.heldKey.Text())), kPlainKey);

    QVERIFY2(!LeaksHex(run.output, kPlainKey, 4), qPrintable(run.output));
    QVERIFY2(!LeaksHex(run.output, kExampleKeyHex), qPrintable(run.output));
    QVERIFY2(!LeaksHex(run.output, kParamZHex), qPrintable(run.output));
}

void TestMakeKeyfile::randomSynchroWhenLeftOut() {
    QByteArray synchros[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = dir_.filePath(QStringLiteral("random-%1.key").arg(i));
        const Run run =
            RunTool({"--settings", settings_, "--key", kPlainKey, "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        const QByteArray bytes = ReadFile(out);
        QCOMPARE(bytes.size(), 16);
        QCOMPARE(QString::fromStdString(std::string(
                     ReadKeyFile(std::string_view(bytes.constData(), 16), ExampleSettings()).heldKey.Text())),
                 kPlainKey);
        synchros[i] = bytes.left(8);
    }
    QVERIFY(synchros[0] != synchros[1]);
}

void TestMakeKeyfile::refusedArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("no arguments") << QStringList() << QByteArray();
    QTest::newRow("no --out") << QStringList{"--settings", "s.ini", "--key", kPlainKey}
                              << QByteArray();
    QTest::newRow("unknown option")
        << QStringList{"--settings", "s.ini", "--key", kPlainKey, "--out", "o", "--x", "1"}
        << QByteArray();
    QTest::newRow("key 11 digits") << QStringList{"--key", kPlainKey.left(11)} << QByteArray();
    QTest::newRow("key not hex") << QStringList{"--key", "5F3C0A9B7EZ1"} << QByteArray();
    QTest::newRow("empty standard input") << QStringList{"--key", "-"} << QByteArray();
    QTest::newRow("synchro 15 digits")
        << QStringList{"--key", kPlainKey, "--synchro", "0123456789ABCDE"} << QByteArray();
}

void TestMakeKeyfile::refusedArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    const QString out = dir_.filePath("refused.key");
    QFile::remove(out);
    QStringList full = arguments;
    if (arguments.contains("--key") && !arguments.contains("--settings"))
        full << "--settings" << settings_ << "--out" << out;
    const Run run = RunTool(full, input);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!QFile::exists(out));
    QVERIFY2(!LeaksHex(run.output, kPlainKey, 4), qPrintable(run.output));
}

void TestMakeKeyfile::badSettingsNamedWithoutValues() {
    const QString bad = dir_.filePath("bad.ini");
    QVERIFY(WriteFile(bad, QByteArray("[keys]\ngamma_sbox = ") + kParamZHex +
                               "\nkey_file_key = " + QByteArray(kExampleKeyHex).left(60) + "\n"));
    const QString out = dir_.filePath("never.key");
    const Run run = RunTool({"--settings", bad, "--key", kPlainKey, "--out", out});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFile::exists(out));
    QVERIFY2(run.output.contains(bad) && run.output.contains("key_file_key"),
             qPrintable(run.output));
    QString withoutPath = run.output;
    withoutPath.remove(bad);
    QVERIFY2(!LeaksHex(withoutPath, kExampleKeyHex), qPrintable(run.output));
    QVERIFY2(!LeaksHex(withoutPath, kParamZHex), qPrintable(run.output));
    QVERIFY2(!LeaksHex(withoutPath, kPlainKey, 4), qPrintable(run.output));
}

QTEST_GUILESS_MAIN(TestMakeKeyfile)
#include "tst_make_keyfile.moc"
