// The program's own start: --trace and TURNSTILE_TRACE start the byte trace,
// a trace file that cannot be written stops the start with a message, and the
// session file is written under XDG_STATE_HOME.
#include "text_file.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QTemporaryDir dir;
    QProcessEnvironment env;
};

QTEST_GUILESS_MAIN(ConsoleMainTest)
#include "tst_console_main.moc"
