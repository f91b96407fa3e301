// The program's own start: --trace and TURNSTILE_TRACE start the byte trace,
// a trace file that cannot be written stops the start with a message, and the
// session file is written under XDG_STATE_HOME.
#include "text_file.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

namespace {
constexpr int kPatienceMs = 20'000;

struct Console {
    QProcess process;
    explicit Console(const QStringList& args, const QProcessEnvironment& env) {
        process.setProgram(QStringLiteral(TURNSTILE_CONSOLE_PATH));
        process.setArguments(args);
        process.setProcessEnvironment(env);
        process.start();
    }
    ~Console() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kPatienceMs);
        }
    }
};

// The run's session file in folder, once its start records are written (they
// end with the line naming the trace); empty if none came in time.
QString WaitForSessionFile(const QDir& folder) {
    QString log;
    const bool written = QTest::qWaitFor([&] {
        const QStringList logs = folder.entryList({"*.log"}, QDir::Files);
        if (logs.isEmpty()) return false;
        log = folder.filePath(logs.first());
        return ReadBytes(log).contains(" program byte trace: ");
    }, kPatienceMs);
    return written ? log : QString();
}

} // namespace

class ConsoleMainTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        QVERIFY(dir.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        env.remove(QStringLiteral("TURNSTILE_TRACE"));
    }

    void traceFromTheCommandLineOrTheEnvironment_data() {
        QTest::addColumn<bool>("fromEnvironment");
        QTest::newRow("--trace FILE") << false;
        QTest::newRow("TURNSTILE_TRACE=FILE") << true;
    }
    void traceFromTheCommandLineOrTheEnvironment() {
        QFETCH(bool, fromEnvironment);
        const QString trace = dir.filePath(fromEnvironment ? QStringLiteral("env.trace") : QStringLiteral("cli.trace"));
        QStringList args;
        if (fromEnvironment)
            env.insert(QStringLiteral("TURNSTILE_TRACE"), trace);
        else
            args << QStringLiteral("--trace") << trace;
        Console console(args, env);
        QVERIFY(console.process.waitForStarted(kPatienceMs));
        QVERIFY(QTest::qWaitFor([&] { return ReadBytes(trace).contains("\t--\ttrace started "); }, kPatienceMs));
        QVERIFY(ReadBytes(trace).contains("by turnstile-console"));
        // The program's main turned the session file on, under XDG_STATE_HOME.
        const QString folder = dir.filePath(QStringLiteral("state/turnstile-console"));
        QVERIFY(QTest::qWaitFor([&] { return !QDir(folder).entryList({"*.log"}, QDir::Files).isEmpty(); },
                                kPatienceMs));
    }

    void traceThatCannotBeWrittenStopsTheStart() {
        Console console({QStringLiteral("--trace"), dir.filePath(QStringLiteral("no-folder/x.trace"))}, env);
        QVERIFY(console.process.waitForFinished(kPatienceMs));
        QCOMPARE(console.process.exitCode(), 2);
        QVERIFY(console.process.readAllStandardError().contains("cannot write the trace"));
    }

    // A FIFO nobody reads would block the opening before the window shows; a
    // symbolic link would send the trace into another file. Both stop the
    // start at once with the reason, and the link's target is untouched.
    void traceThatIsNoRegularFileStopsTheStartAtOnce_data() {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("FIFO") << true << QByteArray("is a FIFO, not a regular file");
        QTest::newRow("symbolic link") << false << QByteArray("is a symbolic link");
    }
    void traceThatIsNoRegularFileStopsTheStartAtOnce() {
        QFETCH(bool, fifo);
        QFETCH(QByteArray, reason);
        const QString target = dir.filePath(QStringLiteral("target.txt"));
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("keep me\n");
        }
        const QString path = dir.filePath(fifo ? QStringLiteral("trace.fifo") : QStringLiteral("trace.link"));
        QFile::remove(path);
        QVERIFY(fifo ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 : QFile::link(target, path));
        Console console({QStringLiteral("--trace"), path}, env);
        QVERIFY(console.process.waitForFinished(kPatienceMs));
        QCOMPARE(console.process.exitCode(), 2);
        const QByteArray err = console.process.readAllStandardError();
        QVERIFY2(err.contains("cannot write the trace: " + QFile::encodeName(path) + ": " + reason), err.constData());
        QCOMPARE(ReadBytes(target), QByteArray("keep me\n"));
    }

    // --no-session-log and TURNSTILE_NO_SESSION_LOG=1: no session file, and
    // the folder is not even made.
    void sessionFileSwitchedOff_data() {
        QTest::addColumn<bool>("byOption");
        QTest::newRow("--no-session-log") << true;
        QTest::newRow("TURNSTILE_NO_SESSION_LOG=1") << false;
    }
    void sessionFileSwitchedOff() {
        QFETCH(bool, byOption);
        QProcessEnvironment e = env;
        const QString state = dir.filePath(byOption ? QStringLiteral("state-option") : QStringLiteral("state-env"));
        e.insert(QStringLiteral("XDG_STATE_HOME"), state);
        QStringList args;
        if (byOption) args << QStringLiteral("--no-session-log");
        else e.insert(QStringLiteral("TURNSTILE_NO_SESSION_LOG"), QStringLiteral("1"));
        Console console(args, e);
        // A console without the switch, started alongside, makes its file
        // once its window is painted; by then this one has had its chance.
        QProcessEnvironment controlEnv = env;
        const QString controlState = state + QStringLiteral("-control");
        controlEnv.insert(QStringLiteral("XDG_STATE_HOME"), controlState);
        Console control({}, controlEnv);
        QVERIFY(QTest::qWaitFor(
            [&] { return !QDir(controlState + QStringLiteral("/turnstile-console")).entryList({"*.log"}, QDir::Files).isEmpty(); },
            kPatienceMs));
        QTest::qWait(300);
        QVERIFY(console.process.state() == QProcess::Running);
        QVERIFY(!QDir(state + QStringLiteral("/turnstile-console")).exists());
    }

    // The run's own trace beside its session file, each naming the other;
    // --no-trace or TURNSTILE_NO_TRACE=1 keep none; --trace FILE writes
    // FILE instead.
    void ownTraceBesideTheSessionFile_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("own");
        QTest::newRow("by default") << "" << true;
        QTest::newRow("--no-trace") << "--no-trace" << false;
        QTest::newRow("TURNSTILE_NO_TRACE=1") << "env" << false;
        QTest::newRow("--trace FILE") << "--trace" << false;
    }
    void ownTraceBesideTheSessionFile() {
        QFETCH(QString, how);
        QFETCH(bool, own);
        QProcessEnvironment e = env;
        const QString state = dir.filePath(QStringLiteral("state-") + QString::fromLatin1(QByteArray(QTest::currentDataTag()).toHex()));
        e.insert(QStringLiteral("XDG_STATE_HOME"), state);
        e.remove(QStringLiteral("TURNSTILE_NO_TRACE"));
        const QString named = dir.filePath(QStringLiteral("named.trace"));
        QFile::remove(named);
        QStringList args;
        if (how == "--no-trace") args << how;
        if (how == "--trace") args << how << named;
        if (how == "env") e.insert(QStringLiteral("TURNSTILE_NO_TRACE"), QStringLiteral("1"));
        Console console(args, e);
        const QDir folder(state + QStringLiteral("/turnstile-console"));
        const QString log = WaitForSessionFile(folder);
        QVERIFY2(!log.isEmpty(), "the window wrote no session file naming its trace");
        const QStringList traces = folder.entryList({"*.trace"}, QDir::Files);
        const QByteArray logText = ReadBytes(log);
        if (own) {
            QCOMPARE(traces, QStringList{QFileInfo(log).completeBaseName() + QStringLiteral(".trace")});
            const QString trace = folder.filePath(traces.first());
            QVERIFY2(logText.contains(" program byte trace: \"" + QFile::encodeName(trace) + "\"\n"), logText.constData());
            QVERIFY(ReadBytes(trace).contains("\t\t--\tsession file " + QFile::encodeName(log) + "\n"));
        } else {
            QCOMPARE(traces, QStringList());
            if (how == "--trace") {
                QVERIFY2(logText.contains(" program byte trace: \"" + QFile::encodeName(named) + "\"\n"), logText.constData());
                QVERIFY(ReadBytes(named).contains("\t\t--\tsession file " + QFile::encodeName(log) + "\n"));
            } else {
                QVERIFY2(logText.contains(" program byte trace: off\n"), logText.constData());
            }
        }
    }

    // SIGTERM (kill, a service manager), SIGHUP (the terminal went) and
    // SIGINT (Ctrl-C) end the run in order: the process exits by itself, and
    // the session file's and the trace's last record say which signal came.
    // The trace begins with what the run was: program and version, system,
    // host, command line and working folder.
    void endSignalEndsTheRunInOrder_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
    }
    void endSignalEndsTheRunInOrder() {
        QFETCH(int, number);
        QFETCH(QString, name);
        QProcess versionRun;
        versionRun.start(QStringLiteral(TURNSTILE_CONSOLE_PATH), {QStringLiteral("--version")});
        QVERIFY(versionRun.waitForFinished(kPatienceMs));
        const QByteArray version = versionRun.readAllStandardOutput().trimmed().split(' ').last();
        QVERIFY(!version.isEmpty());

        QProcessEnvironment e = env;
        const QString state = dir.filePath(QStringLiteral("state-") + name);
        e.insert(QStringLiteral("XDG_STATE_HOME"), state);
        e.remove(QStringLiteral("TURNSTILE_NO_TRACE"));
        Console console({QStringLiteral("--port"), QStringLiteral("a port's name")}, e);
        const QDir folder(state + QStringLiteral("/turnstile-console"));
        const QString log = WaitForSessionFile(folder);
        QVERIFY2(!log.isEmpty(), "the window wrote no session file naming its trace");
        const QString trace = folder.filePath(QFileInfo(log).completeBaseName() + QStringLiteral(".trace"));
        QVERIFY(::kill(pid_t(console.process.processId()), number) == 0);
        QVERIFY(console.process.waitForFinished(kPatienceMs));
        QCOMPARE(console.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(console.process.exitCode(), 0);

        const QStringList logLines = ReadLines(log);
        QVERIFY2(logLines.last().endsWith(" program program ended (signal " + name + ")"), qPrintable(logLines.join('\n')));
        const QStringList traceLines = ReadLines(trace);
        QVERIFY2(traceLines.last().endsWith("\t\t--\tprogram ended (signal " + name + ")"),
                 qPrintable(traceLines.join('\n')));
        const QString head = traceLines.mid(0, 8).join('\n');
        QVERIFY2(head.contains("\t\t--\tprogram turnstile-console " + QString::fromUtf8(version) + "\n"), qPrintable(head));
        QVERIFY2(head.contains("\t\t--\tsystem "), qPrintable(head));
        QVERIFY2(head.contains(" Qt "), qPrintable(head));
        QVERIFY2(head.contains("\t\t--\thost "), qPrintable(head));
        QVERIFY2(head.contains("\t\t--\tcommand line " + QStringLiteral(TURNSTILE_CONSOLE_PATH) +
                               " --port 'a port'\\''s name'\n"),
                 qPrintable(head));
        QVERIFY2(head.contains("\t\t--\tworking folder "), qPrintable(head));
        // The session file says the same.
        const QString logText = logLines.join('\n');
        QVERIFY2(logText.contains(" program command line " + QStringLiteral(TURNSTILE_CONSOLE_PATH) + " --port "), qPrintable(logText));
        QVERIFY2(logText.contains(" program host "), qPrintable(logText));
    }

private:
    QTemporaryDir dir;
    QProcessEnvironment env;
};

QTEST_GUILESS_MAIN(ConsoleMainTest)
#include "tst_console_main.moc"
