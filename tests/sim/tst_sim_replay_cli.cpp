// turnstile-sim --replay as a support engineer meets it: the command line,
// the exit code and what is said. A trace is outside input: what is not a
// regular file, what no run could have written and what is too big to keep
// is refused at once, with the trace line; a trace of several runs and ports
// is listed, and the run and port to play are chosen.
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Keeps a broken build from hanging the run; a refusal comes at once.
constexpr int kPatienceMs = 20'000;

using Run = ProgramText;

// The simulator with stdin closed and no line of its own to hold it: a
// refusal ends it; a replay that starts is ended by --exit-after.
Run sim(const QStringList& args) {
    ProgramRunSetup setup;
    setup.patienceMs = kPatienceMs;
    return RunProgramText(QStringLiteral(TURNSTILE_SIM_PATH),
                          QStringList{"--no-link", "--quiet", "--exit-after", "0.5"} + args, setup);
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Two runs; the second has two ports.
const QByteArray kTwoRuns =
    "0.000\t\t--\ttrace started 2026-12-17T06:00:00.000+03:00 by turnstile-cli (process 1)\n"
    "1.000\tCOM1\t--\topened 9600 baud, 8N1, no flow control, DTR and RTS off\n"
    "5.000\tCOM1\t>>\t41 56 52\tAVR\n"
    "6.000\tCOM1\t<<\t56 31 2E 30\tV1.0\n"
    "0.000\t\t--\ttrace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)\n"
    "1.000\t/dev/ttyUSB0\t>>\t54 55 52\tTUR\n"
    "1.500\t/dev/ttyUSB1\t>>\t41 52 4D\tARM\n"
    "3.000\t/dev/ttyUSB0\t<<\t4E 49 4B 45 54\tNIKET\n"
    "4.000\t/dev/ttyUSB1\t<<\t4D 4F 44 31\tMOD1\n";
} // namespace

class TestSimReplayCli : public QObject {
    Q_OBJECT
private slots:
    void refusesWhatIsNoTrace_data() {
        QTest::addColumn<QString>("trace");   // a name in the scratch folder, or an absolute path
        QTest::addColumn<QString>("message"); // stderr after "turnstile-sim: PATH: "
        QTest::newRow("/dev/zero") << "/dev/zero" << "not a regular file (a folder, a FIFO or a device)";
        QTest::newRow("a folder") << "folder" << "not a regular file (a folder, a FIFO or a device)";
        QTest::newRow("a FIFO") << "fifo" << "not a regular file (a folder, a FIFO or a device)";
        QTest::newRow("a link to a FIFO") << "link-to-fifo" << "not a regular file (a folder, a FIFO or a device)";
        QTest::newRow("no such file") << "missing.trace" << "cannot read the trace: No such file or directory";
        QTest::newRow("a time no run reaches")
            << "late.trace"
            << "line 3: the time is past 100000000000 ms after the program's start: not a trace record";
        QTest::newRow("two megabytes without a line end")
            << "zeros.trace" << "line 1 is longer than 1048576 bytes: not a trace record";
        QTest::newRow("not a trace") << "text.trace" << "line 2 is not a trace record";
    }
    void refusesWhatIsNoTrace() {
        QFETCH(QString, trace);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600) == 0);
        QVERIFY(QFile::link(dir.filePath("fifo"), dir.filePath("link-to-fifo")));
        QVERIFY(write(dir.filePath("late.trace"), "0.000\t\t--\ttrace started now\n"
                                                  "1.000\tCOM1\t>>\t54 55 52\tTUR\n"
                                                  "18446744074711.000\tCOM1\t<<\t4E 49 4B 45 54\tNIKET\n"));
        QVERIFY(write(dir.filePath("zeros.trace"), QByteArray(2 << 20, '\0')));
        QVERIFY(write(dir.filePath("text.trace"), "1.000\tCOM1\t>>\t54 55 52\tTUR\nhello\n"));
        const QString path = trace.startsWith('/') ? trace : dir.filePath(trace);

        const Run r = sim({"--replay", path});
        QVERIFY2(r.finished, qPrintable(r.describe()));
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.trimmed(), QStringLiteral("turnstile-sim: %1: %2").arg(path, message));
        QVERIFY2(!r.out.contains("replaying"), qPrintable(r.describe()));
    }

    void listsRunsAndPorts() {
        QTemporaryDir dir;
        const QString path = dir.filePath("two-runs.trace");
        QVERIFY(write(path, kTwoRuns));
        const Run r = sim({"--replay", path, "--list"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QStringList expected = {
            "run 1 (trace line 1): 4 records, started 2026-12-17T06:00:00.000+03:00 by turnstile-cli (process 1)",
            "  COM1: 3 records, 1 sent, 1 received, 1 events",
            "run 2 (trace line 5): 5 records, started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)",
            "  /dev/ttyUSB0: 2 records, 1 sent, 1 received, 0 events",
            "  /dev/ttyUSB1: 2 records, 1 sent, 1 received, 0 events",
        };
        QCOMPARE(r.out.trimmed().split('\n'), expected);
    }

    void choosesWhatToPlay_data() {
        QTest::addColumn<QStringList>("choice");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said"); // stderr, or the replay's note on stdout
        QTest::newRow("several ports, none chosen")
            << QStringList{} << 2
            << "run 2 holds 2 ports (/dev/ttyUSB0, /dev/ttyUSB1): choose one with --replay-port NAME";
        QTest::newRow("a port chosen")
            << QStringList{"--replay-port", "/dev/ttyUSB1"} << 0
            << "1 answers, 3 bytes of the program, port /dev/ttyUSB1, run 2 of 2";
        QTest::newRow("the first run, its only port")
            << QStringList{"--run", "1"} << 0 << "1 answers, 3 bytes of the program, port COM1, run 1 of 2";
        QTest::newRow("a run not in the file")
            << QStringList{"--run", "3"} << 2 << "there is no run 3: the trace holds runs 1 to 2";
        QTest::newRow("a port not in the run")
            << QStringList{"--run", "1", "--replay-port", "/dev/ttyUSB0"} << 2
            << "run 1 has no such port; its ports: COM1";
        QTest::newRow("a run that is no number") << QStringList{"--run", "last"} << 2 << "--run needs a run number from 1";
    }
    void choosesWhatToPlay() {
        QFETCH(QStringList, choice);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath("two-runs.trace");
        QVERIFY(write(path, kTwoRuns));
        const Run r = sim(QStringList{"--replay", path} + choice);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QVERIFY2((exitCode == 0 ? r.out : r.err).contains(said), qPrintable(r.describe()));
    }

    void choosingNeedsAReplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("--list") << QStringList{"--list"} << "turnstile-sim: --list needs --replay";
        QTest::newRow("--run") << QStringList{"--run", "1"} << "turnstile-sim: --run needs --replay";
        QTest::newRow("--replay-port") << QStringList{"--replay-port", "COM1"}
                                       << "turnstile-sim: --replay-port needs --replay";
    }
    void choosingNeedsAReplay() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = sim(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.describe()));
    }
};

QTEST_GUILESS_MAIN(TestSimReplayCli)
#include "tst_sim_replay_cli.moc"
