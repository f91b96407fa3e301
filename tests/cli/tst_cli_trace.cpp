// turnstile-cli --trace FILE and TURNSTILE_TRACE: the byte trace of a key
// write against the real simulator, record by record, the key masked; a
// trace file that cannot be written is a usage error.
#include "cli_test_support.h"

#include "key_block.h"
#include "trace_record.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace cli_test;

namespace {
// Holds demo.key and turnstile-console.ini, which the key test and the environment below rely on.
const QString kDemoDir = QStringLiteral(DEMO_DIR);

// An unreadable file gives an empty array, so the comparison against the expected text fails
// instead of stopping the test.
QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Any inherited TURNSTILE_TRACE is removed first, so only the argument decides whether tracing
// comes from the environment; an empty trace means none.
QProcessEnvironment environment(const QString& trace = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TURNSTILE_CONSOLE_SETTINGS"), kDemoDir + QStringLiteral("/turnstile-console.ini"));
    env.remove(QStringLiteral("TURNSTILE_TRACE"));
    if (!trace.isEmpty()) env.insert(QStringLiteral("TURNSTILE_TRACE"), trace);
    return env;
}

// The records after "trace started", without their times.
QStringList records(const QString& path) {
    QFile f(path);
    // A missing file becomes one marker entry, which then shows up in the QCOMPARE failure.
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("no trace file")};
    QStringList out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        // Lines that do not parse are kept with a prefix, so they appear in a mismatch rather than
        // being silently dropped.
        const auto r = ParseTraceRecord(line.toStdString());
        if (!r) {
            out << QStringLiteral("UNREADABLE ") + QString::fromUtf8(line);
            continue;
        }
        // Records with an empty port are the run-wide lines (command line, working folder, program
        // ended), which are checked against the raw text further down; for the rest, everything up
        // to the first tab (the time) is cut off.
        if (r->port.empty()) continue;
        out << QString::fromUtf8(line.mid(line.indexOf('\t') + 1));
    }
    return out;
}
} // namespace

class CliTraceTest : public QObject {
    Q_OBJECT
private slots:
    // The two ways of asking for a trace must give the same records.
    void keyWriteIsTracedWithTheKeyMasked_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("--trace FILE") << false;
        QTest::newRow("TURNSTILE_TRACE=FILE") << true;
    }
    void keyWriteIsTracedWithTheKeyMasked() {
        QFETCH(bool, fromEnvironment);
        QTemporaryDir dir;
        const QString trace = dir.filePath(QStringLiteral("cli.trace"));
        Sim sim;
        QVERIFY(sim.start());
        const QStringList command = {"key", "--port", sim.path(), kDemoDir + "/demo.key"};
        // The --trace option goes before the command word.
        const CliResult r = fromEnvironment ? Cli(environment(trace)).run(command)
                                            : Cli(environment()).run(QStringList{"--trace", trace} + command);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));

        const QString port = sim.path();
        // The twelve key bytes appear only as asterisks, in both the hex and the text column.
        const QStringList expected = {
            port + "\t--\topened 9600 baud, 8N1, no flow control, DTR and RTS off",
            port + "\t>>\t41 11 40\tA.@",
            port + "\t>>\t4B 4D\tKM",
            port + "\t>>\t** ** ** ** ** ** ** ** ** ** ** **\t************\tkey masked",
            port + "\t<<\t4F 4B 4F 4B 31 4F 4B 4F 4B 32\tOKOK1OKOK2",
            port + "\t--\tclosed",
        };
        const QStringList got = records(trace);
        // The confirmation may come in more than one read.
        QStringList joined;
        // Consecutive << records are merged: hex fields joined by a space, text fields run
        // together, e.g. 4F 4B 4F 4B 31 and 4F 4B 4F 4B 32 give 4F 4B 4F 4B 31 4F 4B 4F 4B 32 with
        // text OKOK1OKOK2.
        for (const QString& rec : got) {
            const QStringList f = rec.split('\t');
            const QStringList last = joined.isEmpty() ? QStringList() : joined.last().split('\t');
            // QStringList::value returns an empty string past the end, so short records or an
            // empty joined list compare as no match.
            if (f.value(1) == "<<" && last.value(1) == "<<")
                joined.last() = f[0] + "\t<<\t" + last[2] + ' ' + f[2] + '\t' + last[3] + f[3];
            else
                joined << rec;
        }
        QCOMPARE(joined, expected);

        QFile f(trace);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("by turnstile-cli"));
        // What the run was: the key file only by its path, as it was given;
        // and its end.
        const QByteArray commandLine = "\t\t--\tcommand line " + QByteArray(TURNSTILE_CLI_PATH) +
                                       (fromEnvironment ? QByteArray() : " --trace " + trace.toUtf8()) + " key --port " +
                                       port.toUtf8() + ' ' + (kDemoDir + "/demo.key").toUtf8() + '\n';
        // Only the first 1200 bytes are printed on failure to keep the message short.
        QVERIFY2(text.contains(commandLine), text.left(1200).constData());
        QVERIFY2(text.contains("\t\t--\tworking folder " + QDir::currentPath().toUtf8() + '\n'), text.left(1200).constData());
        // endsWith proves that program ended is the very last record.
        QVERIFY2(text.endsWith("\t\t--\tprogram ended\n"), text.right(300).constData());
        const KeyBlockResult block = BuildKeyBlock("A0A1A2A3A4A5");
        const QByteArray blockBytes(reinterpret_cast<const char*>(block.block.data()), 12);
        // left(11) is the first four bytes of the built key block as spaced upper-case hex (4×2
        // digits plus 3 spaces); they must not appear anywhere.
        QVERIFY(!text.contains(blockBytes.toHex(' ').toUpper().left(11)));
        // The key text must not leak either, in upper or lower case.
        QVERIFY(!text.contains("A0A1A2") && !text.contains("a0a1a2"));
    }

    void traceThatCannotBeWrittenIsAUsageError() {
        QTemporaryDir dir;
        // The trace's parent folder does not exist, so the trace cannot be created.
        const CliResult r = Cli(environment()).run({"--trace", dir.filePath("no-folder/cli.trace"), "poll",
                                                    "--port", dir.filePath("no-port")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("cannot write the trace"), qPrintable(r.describe()));
    }

    // Only a regular file of our own takes the trace. A FIFO nobody reads
    // (opening it would block), a device, a folder and a symbolic link are
    // refused at once, before the port is opened, each with its reason.
    void traceThatIsNoRegularFileIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "is a FIFO, not a regular file";
        QTest::newRow("device") << "device" << "is a device, not a regular file";
        QTest::newRow("folder") << "folder" << "is a folder, not a regular file";
        QTest::newRow("symbolic link") << "link" << "is a symbolic link";
    }
    void traceThatIsNoRegularFileIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString target = dir.filePath("target.txt");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("someone else's file\n");
        }
        QString path = dir.filePath(kind);
        // A FIFO with no reader, made with mode 0600.
        if (kind == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // The device case uses /dev/null rather than making a device node.
        if (kind == "device") path = QStringLiteral("/dev/null");
        if (kind == "folder") QVERIFY(QDir().mkpath(path));
        if (kind == "link") QVERIFY(QFile::link(target, path));

        // With the 20-second limit, a blocking open would end this run as a failure instead of
        // hanging the test.
        const CliResult r = Cli(environment()).run({"--trace", path, "poll", "--port", dir.filePath("no-port")}, 20'000);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("cannot write the trace: ") + path + QStringLiteral(": ") + reason),
                 qPrintable(r.describe()));
        // The target's content is unchanged after the refusal.
        QCOMPARE(ReadBytes(target), QByteArray("someone else's file\n"));
        // The same through the environment.
        const CliResult e = Cli(environment(path)).run({"poll", "--port", dir.filePath("no-port")}, 20'000);
        QCOMPARE(e.exitCode, 2);
        QVERIFY2(e.err.contains(reason), qPrintable(e.describe()));
    }
};

QTEST_GUILESS_MAIN(CliTraceTest)
#include "tst_cli_trace.moc"
