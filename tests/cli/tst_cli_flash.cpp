// flash: the real turnstile-cli loads images into real turnstile-sim
// processes on pseudo-terminals. What is checked is the image the simulator
// received, the progress and summary the program prints, its exit code, and
// what it says on stderr when the boot loader or the line misbehaves.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "firmware_image.h"
#include "loader_texts.h"
#include "loader_dialogue.h"
#include "firmware_maker.h"
#include "report_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <memory>
#include <sys/stat.h>
#include <vector>

using namespace cli_test;

namespace {
// Takes the length from the view, so the bytes need no terminating zero.
QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// The console's own refusal text for a read result; the CLI must print exactly this on stderr.
QString Refusal(ImageReadResult r) { return Text(ImageReadMessage(r)); }
// Confirmed(2, 6) gives "подтверждено блоков 2 из 6", the phrase looked for in stderr and echoed
// in the plain summary.
QString Confirmed(int k, int n) { return QStringLiteral("подтверждено блоков %1 из %2").arg(k).arg(n); }
// The units of the run's one JSON record.
QJsonArray Units(const QString& out) {
    // Parses all of stdout as one JSON document. Output that is not a JSON object, or has no
    // "units", yields an empty array, so the checks that follow fail rather than pass.
    return QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("units")).toArray();
}

// An image of `blocks` blocks in a scratch folder.
class Scratch {
public:
    // The name holds both the block count and the seed, so two images in one folder do not
    // overwrite each other. The default seed 7 is the one imageNameNotUtf8 rebuilds its expected
    // text from.
    QString image(int blocks, std::uint32_t seed = 7) {
        const QString path = dir.filePath(QStringLiteral("image-%1-%2.txt").arg(blocks).arg(seed));
        const std::string text = MakeFirmwareText(blocks, seed);
        WriteFile(path, QByteArray(text.data(), qsizetype(text.size())));
        return path;
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Removed with the Scratch, so every file lives only for one test function.
    QTemporaryDir dir;
};
} // namespace

// Each slot starts its own simulators and its own scratch folder, so no slot depends on another's
// state.
class CliFlashTest : public QObject {
    Q_OBJECT
private slots:
    // --save-image makes the simulator write what it received, and the bytes are compared with the
    // source file.
    void loadsTheImage() {
        Scratch scratch;
        const QString image = scratch.image(8);
        const QString received = scratch.path("received.txt");
        Sim sim;
        QVERIFY(sim.start({"--save-image", received}));
        const CliResult r = RunCli({"flash", "--port", sim.path(), image});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(sim.waitForOutput("image of 8 blocks written to " + received));
        QCOMPARE(ReadFile(received), ReadFile(image));
        // Not a terminal: a plain line at every tenth reached, then the summary.
        const QString p = sim.path();
        QStringList expected;
        for (int k = 1; k <= 8; ++k)
            expected << QStringLiteral("%1: %2% (%3/8)").arg(p).arg(LoaderDialogue::ProgressPercent(k, 8)).arg(k);
        QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        // 8 progress lines plus the summary make 9.
        QVERIFY2(lines.size() == 9, qPrintable(r.describe()));
        QVERIFY2(lines.last().startsWith(p + ": ok, 8/8 blocks, "), qPrintable(r.describe()));
        lines.removeLast();
        QCOMPARE(lines, expected);
        QVERIFY(r.err.isEmpty());
        // Once the loading has ended through the watchdog the line is free.
        QCOMPARE(RunCli({"poll", "--port", p}).exitCode, 0);
    }

    // 40 blocks: only every fourth block crosses a tenth, k*100/40 giving 10, 20 … 100. mid(0, 10)
    // keeps those ten and drops the summary.
    void progressLinesOnlyAtTenths() {
        Scratch scratch;
        const QString image = scratch.image(40);
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = RunCli({"flash", "--port", sim.path(), image});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QString p = sim.path();
        QStringList expected;
        for (int k = 4; k <= 40; k += 4) expected << QStringLiteral("%1: %2% (%3/40)").arg(p).arg(k * 100 / 40).arg(k);
        QCOMPARE(r.out.split('\n', Qt::SkipEmptyParts).mid(0, 10), expected);
    }

    // The boot loader's faults: the stable result, the reason and
    // "подтверждено блоков K из N"; the plain summary line says the same.
    void bootLoaderFaults_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("json");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("confirmed"); // of 6
        // A refusal on block 3 leaves blocks 1 and 2 confirmed. A refusal on head 5 leaves 4, and
        // one on block 1 leaves 0. Every refusal exits with 1.
        QTest::newRow("ND on block 3")
            << QStringList{"--refuse", "3:ND"} << true << 1 << "block_refused" << "Wrong CRC DATA!!" << 2;
        QTest::newRow("NW on block 3") << QStringList{"--refuse", "3:NW"} << false << 1 << "block_refused"
                                       << "Error Programm Data!!" << 2;
        QTest::newRow("NC on head 5")
            << QStringList{"--refuse", "5:NC"} << true << 1 << "block_refused" << "Wrong CRC Gamm!!" << 4;
        QTest::newRow("ND on block 1") << QStringList{"--refuse", "1:ND"} << false << 1 << "block_refused"
                                       << "Wrong CRC DATA!!" << 0;
        // No answer at all: exit 5 and nothing confirmed.
        QTest::newRow("silent")
            << QStringList{"--silent"} << true << 5 << "boot_loader_silent" << TurniketLine(tsNot) << 0;
        // The reason is empty, so only the "path: " prefix of stderr is checked. The same fault is
        // run with the JSON record and with the plain summary.
        QTest::newRow("answer spoilt")
            << QStringList{"--corrupt", "4"} << true << 1 << "boot_loader_stopped" << "" << 1;
        QTest::newRow("answer spoilt, plain summary")
            << QStringList{"--corrupt", "4"} << false << 1 << "boot_loader_stopped" << "" << 1;
    }
    // The reason is checked twice: at the start of stderr after the port name, and at the start of
    // the record's "reason". The K of 6 comes from stderr and from the record or the plain
    // "failed, K/6 blocks" line.
    void bootLoaderFaults() {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, json);
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        QFETCH(QString, reason);
        QFETCH(int, confirmed);
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start(simArgs));
        QStringList args{"flash"};
        if (json) args << "--json";
        const CliResult r = RunCli(args << "--port" << sim.path() << scratch.image(6));
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QVERIFY2(r.err.startsWith(sim.path() + ": " + reason), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(Confirmed(confirmed, 6)), qPrintable(r.describe()));
        if (json) {
            const QJsonObject o = Units(r.out).at(0).toObject();
            QCOMPARE(o.value("result").toString(), result);
            QCOMPARE(o.value("exit_code").toInt(), exitCode);
            QCOMPARE(o.value("blocks_confirmed").toInt(), confirmed);
            QCOMPARE(o.value("block_count").toInt(), 6);
            QVERIFY2(o.value("reason").toString().startsWith(reason), qPrintable(r.describe()));
        } else {
            QVERIFY2(r.out.contains(QStringLiteral("%1: failed, %2/6 blocks").arg(sim.path()).arg(confirmed)),
                     qPrintable(r.describe()));
        }
    }

    // Faults the dialogue rides out: the loading still completes.
    void recoverableFaults_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<int>("asps"); // start requests the simulator took
        // Late answers alone need no repeated start request.
        QTest::newRow("late answers") << QStringList{"--delay", "300"} << 1;
        // A stray byte spoils "SPM"; the start request is repeated after 1 s.
        QTest::newRow("stray bytes") << QStringList{"--stray", "#"} << 2;
        // Spoiling the first answer ("SPM") costs one repeat of the start request, like a stray
        // byte.
        QTest::newRow("SPM spoilt") << QStringList{"--corrupt", "1"} << 2;
    }
    // Besides the byte-for-byte image, counts the "ASP" requests in the simulator's traffic. This
    // proves whether the dialogue had to start over.
    void recoverableFaults() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, asps);
        Scratch scratch;
        const QString image = scratch.image(4);
        const QString received = scratch.path("received.txt");
        Sim sim;
        QVERIFY(sim.start(simArgs + QStringList{"--save-image", received}));
        const CliResult r = RunCli({"flash", "--port", sim.path(), image});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(sim.waitForOutput("image of 4 blocks written to " + received));
        QCOMPARE(ReadFile(received), ReadFile(image));
        QCOMPARE(sim.received().filter(QRegularExpression("^ASP")).size(), asps);
    }

    // --program-delay slows each block, so "drop", typed after block 2 is reported, lands
    // mid-loading. The run must end LineLost, name the lost port and still say how many blocks
    // were confirmed.
    void lineDroppedMidLoading() {
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start({"--program-delay", "150"}));
        Cli cli;
        cli.start({"flash", "--port", sim.path(), scratch.image(10)});
        QVERIFY(cli.waitForOut(QStringLiteral("(2/10)")));
        sim.type(QStringLiteral("drop"));
        const CliResult r = cli.finish();
        QVERIFY2(r.exitCode == int(ExitCode::LineLost), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("Порт %1 отключен").arg(sim.path())), qPrintable(r.describe()));
        QVERIFY2(r.err.contains("подтверждено блоков "), qPrintable(r.describe()));
    }

    // Two slow ports loaded at once; Ctrl-C is sent once the first reports 2 of 20. Both must then
    // end early with a K from 1 to 19.
    void interruptedMidLoading() {
        Scratch scratch;
        Sim slow;
        QVERIFY(slow.start({"--program-delay", "200"}));
        Sim other;
        QVERIFY(other.start({"--program-delay", "200"}));
        Cli cli;
        cli.start({"flash", "--port", slow.path(), "--port", other.path(), scratch.image(20)});
        QVERIFY(cli.waitForOut(slow.path() + QStringLiteral(": 10% (2/20)")));
        cli.interrupt();
        const CliResult r = cli.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        // K of N for each port, both closed: the lines open again at once.
        static const QRegularExpression told(QStringLiteral("подтверждено блоков (\\d+) из 20"));
        for (const QString& p : {slow.path(), other.path()}) {
            // Takes the text after the first "path: " up to the end of that line, i.e. the port's
            // own stderr message.
            const QString said = r.err.section(p + ": ", 1, 1).section('\n', 0, 0);
            const auto m = told.match(said);
            QVERIFY2(m.hasMatch(), qPrintable(r.describe()));
            QVERIFY(m.captured(1).toInt() >= 1 && m.captured(1).toInt() < 20);
            // The plain summary must repeat the same K as stderr.
            QVERIFY2(r.out.contains(p + ": failed, " + m.captured(1) + "/20 blocks"), qPrintable(r.describe()));
        }
        // Both lines were let go: after a power cycle each controller answers.
        for (Sim* sim : {&slow, &other}) {
            // A restart of the simulated controller, then polls are retried until one answers or
            // the patience runs out.
            sim->type(QStringLiteral("restart"));
            QVERIFY(QTest::qWaitFor([&] { return RunCli({"poll", "--port", sim->path()}).exitCode == 0; },
                                    kPatienceMs));
        }
    }

    // One --json run, four ports. The units come back in the order of the --port options, each
    // with the full image saved by its own simulator.
    void fourPortsAtOnce() {
        Scratch scratch;
        const QString image = scratch.image(12);
        std::vector<std::unique_ptr<Sim>> sims;
        QStringList args{"flash", "--json"};
        for (int i = 0; i < 4; ++i) {
            sims.push_back(std::make_unique<Sim>());
            QVERIFY(sims.back()->start({"--save-image", scratch.path(QStringLiteral("received-%1.txt").arg(i))}));
            args << "--port" << sims.back()->path();
        }
        const CliResult r = RunCli(args << image);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QJsonArray list = Units(r.out);
        QCOMPARE(list.size(), 4);
        for (int i = 0; i < 4; ++i) {
            const QJsonObject o = list.at(i).toObject();
            QCOMPARE(o.value("port").toString(), sims[i]->path());
            QCOMPARE(o.value("result").toString(), QStringLiteral("ok"));
            QCOMPARE(o.value("blocks_confirmed").toInt(), 12);
            QCOMPARE(o.value("block_count").toInt(), 12);
            QCOMPARE(o.value("reason").toString(), QString());
            QVERIFY(o.value("seconds").isDouble());
            const QString received = scratch.path(QStringLiteral("received-%1.txt").arg(i));
            QVERIFY(sims[i]->waitForOutput("image of 12 blocks written to " + received));
            QCOMPARE(ReadFile(received), ReadFile(image));
        }
    }

    // Several ports: the code is the worst one, the summary tells each.
    void worstCodeOfSeveralPorts_data() {
        // The second port either runs a faulty simulator or is /dev/ttyNOSUCH.
        QTest::addColumn<QStringList>("secondSim"); // empty: a port that is not there
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("secondResult");
        QTest::newRow("one refuses a block") << QStringList{"--refuse", "2:NW"} << 1 << "block_refused";
        QTest::newRow("one silent") << QStringList{"--silent"} << 5 << "boot_loader_silent";
        QTest::newRow("one missing") << QStringList{} << 3 << "port_missing";
    }
    // The first port always loads (exit 0), so each expected code (1, 5 or 3) is the second
    // port's. The second unit must carry a non-empty reason, and stderr must begin with its port.
    void worstCodeOfSeveralPorts() {
        QFETCH(QStringList, secondSim);
        QFETCH(int, exitCode);
        QFETCH(QString, secondResult);
        Scratch scratch;
        Sim good;
        QVERIFY(good.start());
        Sim second;
        QString secondPort = QStringLiteral("/dev/ttyNOSUCH");
        if (!secondSim.isEmpty()) {
            QVERIFY(second.start(secondSim));
            secondPort = second.path();
        }
        const CliResult r =
            RunCli({"flash", "--json", "--port", good.path(), "--port", secondPort, scratch.image(3)});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        const QJsonArray list = Units(r.out);
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toObject().value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(list.at(1).toObject().value("result").toString(), secondResult);
        QVERIFY(!list.at(1).toObject().value("reason").toString().isEmpty());
        QVERIFY2(r.err.startsWith(secondPort + ": "), qPrintable(r.describe()));
    }

    // A port that is not a serial line: the console's reason, exit 3, and
    // the other ports load all the same.
    void portThatIsAPlainFile() {
        // The image file itself is passed as the first port: exit PortOpen, stderr starting with
        // that path, yet the real port still loads both blocks.
        Scratch scratch;
        const QString image = scratch.image(2);
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = RunCli({"flash", "--port", image, "--port", sim.path(), image});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
        QVERIFY2(r.err.startsWith(image + ": "), qPrintable(r.describe()));
        QVERIFY2(r.out.contains(sim.path() + ": ok, 2/2 blocks"), qPrintable(r.describe()));
    }

    // The simulator reports 2.0 for both rows. Expecting 3.0 gives exit 8.
    void expectVersion_data() {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("the new version runs") << "2.0" << 0;
        QTest::newRow("another version runs") << "3.0" << 8;
    }
    // Both rows confirm both blocks, so a mismatch is judged only after the loading. Then "reason"
    // must contain the version line for 2.0.
    void expectVersion() {
        QFETCH(QString, expected);
        QFETCH(int, exitCode);
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start({"--controller-version", "2.0"}));
        const CliResult r =
            RunCli({"flash", "--json", "--expect-version", expected, "--port", sim.path(), scratch.image(2)});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        const QJsonObject o = Units(r.out).at(0).toObject();
        QCOMPARE(o.value("version").toString(), QStringLiteral("2.0"));
        QCOMPARE(o.value("blocks_confirmed").toInt(), 2);
        QCOMPARE(o.value("result").toString(), exitCode == 0 ? QStringLiteral("ok") : QStringLiteral("version_mismatch"));
        if (exitCode != 0) QVERIFY2(o.value("reason").toString().contains(VersionLine("2.0")), qPrintable(r.describe()));
        // The version was asked on the link after the loading.
        QCOMPARE(sim.received().last(), QStringLiteral("AVR"));
    }

    // The image is read as "Прошить" reads it; a refused one touches no port.
    void imageRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content"); // written unless the file is "missing" or "."
        QTest::addColumn<QString>("says");
        // 536 'A's, a line the reader takes. A 100-character line fails as BadLength, and the last
        // two characters changed to "XY" fail as BadFormat.
        const QByteArray line(536, 'A');
        QTest::newRow("missing") << "missing" << QByteArray() << Refusal(ImageReadResult::CannotRead);
        QTest::newRow("folder") << "." << QByteArray() << Refusal(ImageReadResult::CannotRead);
        // A FIFO would keep the read waiting for a writer.
        QTest::newRow("fifo") << "fifo" << QByteArray() << Refusal(ImageReadResult::CannotRead);
        // A refused line is named below the console's text.
        QTest::newRow("short line") << "f.txt" << QByteArray(line + "\n" + line.left(100) + "\n")
                                    << Refusal(ImageReadResult::BadLength) + "\nline 2";
        QTest::newRow("not hex") << "f.txt" << QByteArray(line.left(534) + "XY\n")
                                 << Refusal(ImageReadResult::BadFormat) + "\nline 1";
        QTest::newRow("empty") << "f.txt" << QByteArray() << Refusal(ImageReadResult::NoLines);
        QTest::newRow("257 lines") << "f.txt" << QByteArray((line + "\n").repeated(257))
                                   << Refusal(ImageReadResult::TooManyLines) + "\nline 257";
        // A Ctrl-Z at the start of line 2 of 3 is no end mark.
        QTest::newRow("stray Ctrl-Z") << "f.txt" << QByteArray(line + "\r\n\x1a" + line + "\r\n" + line + "\r\n")
                                      << QStringLiteral("Левый файл!!!\nline 2: text after the Ctrl-Z end mark");
    }
    // A refused image must give FileRefused, exactly the expected text plus a newline on stderr,
    // nothing on stdout, and no traffic at the simulator.
    void imageRefused() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(QString, says);
        Scratch scratch;
        const QString path = scratch.path(file);
        if (file == "f.txt") QVERIFY(WriteFile(path, content));
        // A FIFO with no writer; the read must refuse it instead of waiting.
        if (file == "fifo") QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = RunCli({"flash", "--port", sim.path(), path});
        QVERIFY2(r.exitCode == int(ExitCode::FileRefused), qPrintable(r.describe()));
        QCOMPARE(r.err, says + '\n');
        QCOMPARE(r.out, QString());
        QCOMPARE(sim.received(), QStringList{});
    }

    // Each --port takes one value: the image after it is the image, and
    // options may follow it.
    void portThenImageThenOptions() {
        // The image comes right after the port's value, and --json after the image is still taken
        // as an option.
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = RunCli({"flash", "--port", sim.path(), scratch.image(2), "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QJsonArray list = Units(r.out);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).toObject().value("result").toString(), QStringLiteral("ok"));
    }

    // A dropped ssh session (SIGHUP) ends a loading as Ctrl-C does: the port
    // closed, K of N said, exit 130.
    void hangUpMidLoading() {
        // Same shape as the Ctrl-C case with one port: SIGHUP must also give Interrupted, a K from
        // 1 to 19, and a line that a later poll can open.
        Scratch scratch;
        Sim sim;
        QVERIFY(sim.start({"--program-delay", "200"}));
        Cli cli;
        cli.start({"flash", "--port", sim.path(), scratch.image(20)});
        QVERIFY(cli.waitForOut(sim.path() + QStringLiteral(": 10% (2/20)")));
        cli.hangUp();
        const CliResult r = cli.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        static const QRegularExpression told(QStringLiteral("подтверждено блоков (\\d+) из 20"));
        const auto m = told.match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.describe()));
        QVERIFY(m.captured(1).toInt() >= 1 && m.captured(1).toInt() < 20);
        sim.type(QStringLiteral("restart"));
        QVERIFY(QTest::qWaitFor([&] { return RunCli({"poll", "--port", sim.path()}).exitCode == 0; }, kPatienceMs));
    }

    // An image whose name is not UTF-8 is read and loaded.
    void imageNameNotUtf8() {
        Scratch scratch;
        const QString image = scratch.image(3);
        // \xE9\xFF is not valid UTF-8, so the name cannot pass through a QString unchanged.
        const QByteArray name = QFile::encodeName(scratch.dir.path()) + "/image-\xE9\xFF.txt";
        QVERIFY(::rename(QFile::encodeName(image).constData(), name.constData()) == 0);
        const auto removeName = qScopeGuard([&] { ::unlink(name.constData()); }); // QTemporaryDir cannot name it
        const QString received = scratch.path("received.txt");
        Sim sim;
        QVERIFY(sim.start({"--save-image", received}));
        // runBytes hands the raw name to the program through a shell, since QProcess would
        // re-encode it.
        const CliResult r = Cli().runBytes({"flash", "--port", QFile::encodeName(sim.path()), name});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(sim.waitForOutput("image of 3 blocks written to " + received));
        // The source file's name is unreadable as a QString, so the expected text is rebuilt from
        // the same block count and seed 7.
        QCOMPARE(ReadFile(received), QByteArray::fromStdString(MakeFirmwareText(3, 7)));
    }
};

// No GUI, but qWaitFor still runs the event loop that the QProcess reads need.
QTEST_GUILESS_MAIN(CliFlashTest)
#include "tst_cli_flash.moc"
