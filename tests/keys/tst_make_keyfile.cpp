// The key-file tool, run as the technician runs it.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "key_file.h"
#include "keys_fixtures.h"
#include "program_run.h"

using namespace keys_test;

namespace {

// Standard output and error together, in out. inputFile, when given, is
// standard input instead of input.
ProgramText RunTool(const QStringList& arguments, const QByteArray& input = {},
                    const QString& inputFile = {}) {
    ProgramRunSetup setup;
    setup.mergeOutput = true;
    setup.input = input;
    setup.inputFile = inputFile;
    return RunProgramText(QStringLiteral(MAKE_KEYFILE_PATH), arguments, setup);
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
    void existingFileIsKeptWithoutForce();
    void settingsFileIsNeverReplaced_data();
    void settingsFileIsNeverReplaced();
    void keyFromInputReadsOneShortLine_data();
    void keyFromInputReadsOneShortLine();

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
    const ProgramText run = RunTool({"--settings", settings_, "--synchro", "0123456789abcdef", "--key",
                             keyOnStdin ? "-" : kPlainKey.toLower(), "--out", out},
                            keyOnStdin ? (kPlainKey + "\r\n").toLatin1() : QByteArray());
    QVERIFY2(run.exitCode == 0, qPrintable(run.out));

    const QByteArray bytes = ReadFile(out);
    QCOMPARE(bytes.size(), 16);
    QCOMPARE(bytes.left(8).toHex(' '), QByteArray("01 23 45 67 89 ab cd ef"));
    const KeyFileResult result =
        ReadKeyFile(std::string_view(bytes.constData(), 16), ExampleSettings());
    QVERIFY(result.status == KeyFileStatus::Ok);
    QCOMPARE(QString::fromStdString(std::string(result.heldKey.Text())), kPlainKey);

    QVERIFY2(!LeaksHex(run.out, kPlainKey, 4), qPrintable(run.out));
    QVERIFY2(!LeaksHex(run.out, kExampleKeyHex), qPrintable(run.out));
    QVERIFY2(!LeaksHex(run.out, kParamZHex), qPrintable(run.out));
}

void TestMakeKeyfile::randomSynchroWhenLeftOut() {
    QByteArray synchros[2];
    for (int i = 0; i < 2; ++i) {
        const QString out = dir_.filePath(QStringLiteral("random-%1.key").arg(i));
        const ProgramText run =
            RunTool({"--settings", settings_, "--key", kPlainKey, "--out", out});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out));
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
    const ProgramText run = RunTool(full, input);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!QFile::exists(out));
    QVERIFY2(!LeaksHex(run.out, kPlainKey, 4), qPrintable(run.out));
}

void TestMakeKeyfile::badSettingsNamedWithoutValues() {
    const QString bad = dir_.filePath("bad.ini");
    QVERIFY(WriteFile(bad, QByteArray("[keys]\ngamma_sbox = ") + kParamZHex +
                               "\nkey_file_key = " + QByteArray(kExampleKeyHex).left(60) + "\n"));
    const QString out = dir_.filePath("never.key");
    const ProgramText run = RunTool({"--settings", bad, "--key", kPlainKey, "--out", out});
    QCOMPARE(run.exitCode, 1);
    QVERIFY(!QFile::exists(out));
    QVERIFY2(run.out.contains(bad) && run.out.contains("key_file_key"),
             qPrintable(run.out));
    QString withoutPath = run.out;
    withoutPath.remove(bad);
    QVERIFY2(!LeaksHex(withoutPath, kExampleKeyHex), qPrintable(run.out));
    QVERIFY2(!LeaksHex(withoutPath, kParamZHex), qPrintable(run.out));
    QVERIFY2(!LeaksHex(withoutPath, kPlainKey, 4), qPrintable(run.out));
}

void TestMakeKeyfile::existingFileIsKeptWithoutForce() {
    const QString out = dir_.filePath("existing.key");
    QVERIFY(WriteFile(out, "keep me"));
    const QStringList args{"--settings", settings_, "--key", kPlainKey, "--out", out};
    const ProgramText refused = RunTool(args);
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(ReadFile(out), QByteArray("keep me"));
    QVERIFY2(refused.out.contains(out + " exists; --force replaces it"), qPrintable(refused.out));

    const ProgramText forced = RunTool(args + QStringList{"--force"});
    QVERIFY2(forced.exitCode == 0, qPrintable(forced.out));
    const QByteArray bytes = ReadFile(out);
    QCOMPARE(bytes.size(), 16);
    QCOMPARE(QString::fromStdString(std::string(
                 ReadKeyFile(std::string_view(bytes.constData(), 16), ExampleSettings()).heldKey.Text())),
             kPlainKey);
}

void TestMakeKeyfile::settingsFileIsNeverReplaced_data() {
    QTest::addColumn<QString>("spelling"); // how --out names the settings file
    QTest::addColumn<bool>("force");
    for (bool force : {false, true}) {
        const char* f = force ? ", --force" : "";
        QTest::addRow("same path%s", f) << "same" << force;
        QTest::addRow("with ./%s", f) << "dot" << force;
        QTest::addRow("through a link%s", f) << "link" << force;
    }
}

void TestMakeKeyfile::settingsFileIsNeverReplaced() {
    QFETCH(QString, spelling);
    QFETCH(bool, force);
    const QByteArray before = ReadFile(settings_);
    QString out = settings_;
    if (spelling == "dot")
        out = dir_.path() + "/./settings.ini";
    if (spelling == "link") {
        out = dir_.filePath("settings-link.ini");
        QFile::remove(out);
        QVERIFY(QFile::link(settings_, out));
    }
    QStringList args{"--settings", settings_, "--key", kPlainKey, "--out", out};
    if (force)
        args << "--force";
    const ProgramText run = RunTool(args);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.contains("is the settings file; it is never replaced"), qPrintable(run.out));
    QCOMPARE(ReadFile(settings_), before);
}

void TestMakeKeyfile::keyFromInputReadsOneShortLine_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("inputFile");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("key, then more lines") << (kPlainKey + "\nrest\n").toLatin1() << QString() << 0;
    QTest::newRow("key without line end") << kPlainKey.toLatin1() << QString() << 0;
    QTest::newRow("one megabyte without line end") << QByteArray(1 << 20, 'A') << QString() << 2;
    QTest::newRow("key followed by blanks on its line")
        << (kPlainKey + QString(100, ' ') + "\n").toLatin1() << QString() << 2;
    QTest::newRow("endless input") << QByteArray() << QStringLiteral("/dev/zero") << 2;
}

void TestMakeKeyfile::keyFromInputReadsOneShortLine() {
    QFETCH(QByteArray, input);
    QFETCH(QString, inputFile);
    QFETCH(int, exitCode);
    if (!inputFile.isEmpty() && !QFile::exists(inputFile))
        QSKIP("no /dev/zero here");
    const QString out = dir_.filePath("from-input.key");
    QFile::remove(out);
    const ProgramText run = RunTool({"--settings", settings_, "--key", "-", "--out", out}, input, inputFile);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QFile::exists(out), exitCode == 0);
    if (exitCode != 0)
        QVERIFY2(run.out.contains("the key must be 12 hexadecimal digits"), qPrintable(run.out));
}

QTEST_GUILESS_MAIN(TestMakeKeyfile)
#include "tst_make_keyfile.moc"
