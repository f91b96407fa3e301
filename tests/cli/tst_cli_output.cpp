// turnstile-cli's own output as outside conditions leave it: a stdout or
// stderr that cannot be written (/dev/full, a file at its size limit, as a
// full disk) ends every command with 9 and is said on the other stream; a
// controller's control characters are shown escaped and kept exact in JSON.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "console_out.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>

using namespace cli_test;

namespace {

enum class Sink { Pipe, DevFull, FullFile };

// The room a full file has: none past what it already holds.
constexpr qint64 kFullFileBytes = 4096;

// turnstile-cli with stdout or stderr sent to `sink`. A full file already
// holds its limit (ulimit -f) and is appended to, as `>> records.jsonl` on a
// full disk.
CliResult RunTo(const QStringList& args, Sink out, Sink err, const QString& file = {}) {
    QProcess p;
    if (out == Sink::DevFull) p.setStandardOutputFile(QStringLiteral("/dev/full"));
    if (err == Sink::DevFull) p.setStandardErrorFile(QStringLiteral("/dev/full"));
    if (out == Sink::FullFile) {
        p.setStandardOutputFile(file, QIODevice::Append);
        p.setChildProcessModifier([] {
            const rlimit limit{rlim_t(kFullFileBytes), rlim_t(kFullFileBytes)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(QStringLiteral(TURNSTILE_CLI_PATH), args);
    CliResult r;
    r.finished = p.waitForFinished(kLoadingPatienceMs);
    r.exitCode = r.finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

class CliOutputTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        image_ = WriteImage(QDir(dir_.path()), 2);
    }

    // Every command that prints a result, its result lost: exit 9, and
    // stderr says why.
    void lostStdoutIsExitNine_data() {
        QTest::addColumn<QStringList>("args"); // SIM stands for the simulator's port
        QTest::addColumn<int>("sink");
        const QList<QPair<const char*, QStringList>> commands = {
            {"ports", {"ports"}},
            {"ports --json", {"ports", "--json"}},
            {"--help", {"--help"}},
            {"poll", {"poll", "--port", "SIM"}},
            {"version --json", {"version", "--json", "--port", "SIM"}},
            {"mode", {"mode", "--port", "SIM"}},
            {"flash --json", {"flash", "--json", "--port", "SIM", "IMAGE"}},
            {"flash --dry-run", {"flash", "--dry-run", "--port", "SIM", "IMAGE"}},
            {"refused line, --json", {"version", "--json", "--port", "unit1"}},
        };
        for (const auto& [name, args] : commands) {
            QTest::newRow(qPrintable(QStringLiteral("%1 to /dev/full").arg(name))) << args << int(Sink::DevFull);
            QTest::newRow(qPrintable(QStringLiteral("%1 to a full file").arg(name))) << args << int(Sink::FullFile);
        }
    }
    void lostStdoutIsExitNine() {
        QFETCH(QStringList, args);
        QFETCH(int, sink);
        Sim sim;
        if (args.contains("SIM")) {
            QVERIFY(sim.start());
            args.replace(args.indexOf("SIM"), sim.path());
        }
        if (args.contains("IMAGE")) args.replace(args.indexOf("IMAGE"), image_);
        const QString file = dir_.filePath(QStringLiteral("records.jsonl"));
        QVERIFY(WriteFile(file, QByteArray(kFullFileBytes, '\n')));
        const CliResult r = RunTo(args, Sink(sink), Sink::Pipe, file);
        QVERIFY2(r.exitCode == int(ExitCode::OutputLost), qPrintable(r.describe()));
        QVERIFY2(r.err.contains("turnstile-cli: stdout cannot be written (") &&
                     r.err.contains("): the result is lost"),
                 qPrintable(r.describe()));
        QCOMPARE(ReadFile(file), QByteArray(kFullFileBytes, '\n'));
    }

    // stderr lost: stdout says so where it carries no JSON; the code is 9
    // either way.
    void lostStderrIsExitNine() {
        const CliResult plain = RunTo({"poll", "--port", dir_.filePath("no-such-port")}, Sink::Pipe, Sink::DevFull);
        QVERIFY2(plain.exitCode == int(ExitCode::OutputLost), qPrintable(plain.describe()));
        QVERIFY2(plain.out.contains("turnstile-cli: stderr cannot be written ("), qPrintable(plain.describe()));
        const CliResult json =
            RunTo({"poll", "--json", "--port", dir_.filePath("no-such-port")}, Sink::Pipe, Sink::DevFull);
        QVERIFY2(json.exitCode == int(ExitCode::OutputLost), qPrintable(json.describe()));
        QCOMPARE(json.out.count('\n'), 1);
        QVERIFY(QJsonDocument::fromJson(json.out.toUtf8()).isObject());
    }

    // A controller that answers AVR with ESC c BEL (a terminal reset, a
    // bell): the line shows them escaped, the JSON keeps them exact.
    void controllerControlsAreEscaped() {
        Sim sim;
        QVERIFY(sim.start({"--controller-version", "\x1b" "c\x07"}));
        const CliResult line = RunCli({"version", "--port", sim.path()});
        QVERIFY2(line.exitCode == 0, qPrintable(line.describe()));
        QCOMPARE(line.out, QStringLiteral("Версия турникета: \\x1Bc\\x07\n"));
        const CliResult json = RunCli({"version", "--json", "--port", sim.path()});
        QVERIFY2(json.exitCode == 0, qPrintable(json.describe()));
        QVERIFY(!json.out.contains(QChar(0x1b)) && !json.out.contains(QChar(0x07)));
        const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(o.value("version").toString(), QStringLiteral("\x1b" "c\x07"));
        const CliResult dry = RunCli({"flash", "--dry-run", "--port", sim.path(), image_});
        QVERIFY2(dry.exitCode == 0, qPrintable(dry.describe()));
        QVERIFY2(dry.out.contains("version \\x1Bc\\x07") && !dry.out.contains(QChar(0x1b)), qPrintable(dry.describe()));
    }

    // JSON escapes C1 and DEL too (QJsonDocument leaves them raw): the value
    // reads back exact, the line holds no control.
    void jsonLineEscapesEveryControl() {
        const QString value = QStringLiteral("a\x1b" "b\x7f" "c\u009b" "d\u0080\u009f" "Версия");
        const QByteArray line = JsonLine(QJsonDocument(QJsonObject{{"v", value}}));
        QCOMPARE(line, QByteArray("{\"v\":\"a\\u001bb\\u007fc\\u009bd\\u0080\\u009fВерсия\"}"));
        QCOMPARE(QJsonDocument::fromJson(line).object().value("v").toString(), value);
    }

private:
    QTemporaryDir dir_;
    QString image_;
};

QTEST_GUILESS_MAIN(CliOutputTest)
#include "tst_cli_output.moc"
