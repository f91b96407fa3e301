// flash --json and --dry-run: the real turnstile-cli against real
// turnstile-sim processes. The one record of each run is checked against the
// schema that ships, field by field against what each simulator was made to
// do; a dry run is checked on the wire: the link's questions go out, no byte
// of the boot-loader dialogue does.
#include "cli_test_support.h"
#include "cli_texts.h"
#include "exit_codes.h"
#include "firmware_maker.h"
#include "pty_peer.h"
#include "schema_check.h"
#include "wire_tap.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace cli_test;

namespace {

// Owns a QTemporaryDir that is removed with the Scratch, so each test keeps its Scratch alive
// until every CLI run that reads those paths has finished.
class Scratch {
public:
    // Writes an image of the given number of blocks into the temporary directory and returns its
    // path. mixedRun asks for 10 blocks, so every unit's block_count is expected to be 10.
    QString image(int blocks) { return WriteImage(QDir(dir.path()), blocks); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// Gives the lower-case hex digest as a QByteArray; the record's sha256 string is turned into
// Latin-1 bytes before the two are compared.
QByteArray Sha256Of(const QString& path) {
    return QCryptographicHash::hash(ReadFile(path), QCryptographicHash::Sha256).toHex();
}

// The run's record: stdout is exactly one line holding one object.
QJsonObject Record(const CliResult& r) {
    // Any stdout that is not exactly one line ending in a newline gives an empty object. Two lines
    // count 2 and are refused, so every later field check fails instead of matching a record
    // buried in other output. Text that is not a JSON object also yields an empty object through
    // object().
    if (!r.out.endsWith('\n') || r.out.count('\n') != 1) return {};
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// Failure messages carry the run's own description plus the schema errors of its stdout, so one
// message shows both what was printed and why it breaks the schema.
QString Describe(const CliResult& r) { return r.describe() + SchemaErrors(r.out.toUtf8()); }

// How often the trace says that `port` was closed.
int ClosedCount(const QString& trace, const QString& port) {
    // Rereads the trace file on every call, so it can be polled while the CLI is still running.
    // Only exact lines of the form tab, port, tab, "--", tab, "closed", newline are counted.
    return int(ReadFile(trace).count(QStringLiteral("\t%1\t--\tclosed\n").arg(port).toUtf8()));
}

} // namespace

class CliFlashJsonTest : public QObject {
    Q_OBJECT
private slots:
    // Five units, five endings, one record. The slow unit is still loading
    // when the others have ended (the trace shows their ports closed for the
    // last time); then Ctrl-C.
    void mixedRun() {
        // One row per simulator: the arguments it is started with, the result and exit code its
        // unit must report, and the close lines its port must show before Ctrl-C. The last field
        // is the version the record must hold, or nullptr when it must be null.
        struct Unit {
            const char* name;
            QStringList simArgs;
            const char* result;
            int exitCode;
            int closes; // the loader port, then the link that asked the version
            const char* version;
        };
        // Order matters. Ports are passed in table order and units are compared by index. The
        // interrupted row must be last, because the wait loop skips the last entry and its port
        // must still show no close.
        const std::vector<Unit> table = {
            {"ok", {"--controller-version", "2.0"}, "ok", 0, 2, "2.0"},
            {"boot loader silent", {"--silent"}, "boot_loader_silent", 5, 1, nullptr},
            {"block refused", {"--refuse", "2:ND"}, "block_refused", 1, 1, nullptr},
            {"version mismatch", {"--controller-version", "1.0"}, "version_mismatch", 8, 2, "1.0"},
            {"interrupted", {"--controller-version", "2.0", "--program-delay", "1500"}, "interrupted", 130, 0, nullptr},
        };
        Scratch scratch;
        const QString image = scratch.image(10);
        const QString trace = scratch.path("run.trace");
        std::vector<std::unique_ptr<Sim>> sims;
        // --trace is passed so that port closings can be watched during the run and the trace's
        // header and ending checked afterwards.
        QStringList args{"flash", "--json", "--expect-version", "2.0", "--trace", trace};
        for (const Unit& u : table) {
            sims.push_back(std::make_unique<Sim>());
            QVERIFY2(sims.back()->start(u.simArgs), u.name);
            args << "--port" << sims.back()->path();
        }
        Cli cli;
        cli.start(args << image);
        // Waits for every unit but the last to reach its close count: 2 for "ok", 1 for "boot
        // loader silent". Once all four have ended, the interrupt can only land on the slow unit.
        for (std::size_t i = 0; i + 1 < table.size(); ++i)
            QVERIFY2(QTest::qWaitFor([&] { return ClosedCount(trace, sims[i]->path()) >= table[i].closes; },
                                     kLoadingPatienceMs),
                     table[i].name);
        // No close on the last port means it is still loading, so the Ctrl-C below interrupts a
        // load in progress rather than a finished unit.
        QCOMPARE(ClosedCount(trace, sims.back()->path()), 0);
        cli.interrupt();
        const CliResult r = cli.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(Describe(r)));
        QVERIFY2(SchemaErrors(r.out.toUtf8()).isEmpty(), qPrintable(Describe(r)));

        const QJsonObject record = Record(r);
        QCOMPARE(record.value("schema").toString(), QStringLiteral("turnstile-cli.flash/1.1"));
        QCOMPARE(record.value("exit_code").toInt(), 130);
        QVERIFY(record.value("error").isNull());
        // The default true makes a missing dry_run field fail the comparison instead of passing as
        // false.
        QCOMPARE(record.value("dry_run").toBool(true), false);
        QCOMPARE(record.value("expect_version").toString(), QStringLiteral("2.0"));
        const QJsonObject img = record.value("image").toObject();
        QCOMPARE(img.value("path").toString(), image);
        QCOMPARE(img.value("sha256").toString().toLatin1(), Sha256Of(image));
        QCOMPARE(img.value("blocks").toInt(), 10);
        // started and finished are compared as text, so this check relies on their text sorting in
        // time order.
        QVERIFY(record.value("started").toString() <= record.value("finished").toString());
        // The record leads to the run's trace, and the trace says what the run
        // was: program, command line, image and its digest, the version
        // expected; and how it ended.
        QCOMPARE(record.value("trace").toString(), trace);
        // Failure messages show only the first 1500 bytes of the trace (the last 300 for the
        // ending), which keeps them readable.
        const QByteArray traced = ReadFile(trace);
        QVERIFY2(traced.contains("\t\t--\tprogram turnstile-cli " + record.value("tool_version").toString().toUtf8() + "\n"),
                 traced.left(1500).constData());
        // Matched only up to the first "--port ", since the pseudo-terminal paths that follow
        // differ on every run.
        QVERIFY2(traced.contains("\t\t--\tcommand line " + QByteArray(TURNSTILE_CLI_PATH) + " flash --json --expect-version 2.0 --trace " +
                                 trace.toUtf8() + " --port "),
                 traced.left(1500).constData());
        QVERIFY2(traced.contains("\t\t--\timage " + image.toUtf8() + ", 10 blocks, sha256 " + Sha256Of(image) + "\n"),
                 traced.left(1500).constData());
        QVERIFY2(traced.contains("\t\t--\texpected version 2.0\n"), traced.left(1500).constData());
        QVERIFY2(traced.endsWith("\t\t--\tprogram ended (signal SIGINT)\n"), traced.right(300).constData());

        // The record holds one unit per --port, in the order the ports were given.
        const QJsonArray units = record.value("units").toArray();
        QCOMPARE(units.size(), qsizetype(table.size()));
        for (std::size_t i = 0; i < table.size(); ++i) {
            const Unit& u = table[i];
            const QJsonObject o = units.at(qsizetype(i)).toObject();
            const QByteArray what = QByteArray(u.name) + ": " + QJsonDocument(o).toJson(QJsonDocument::Compact);
            QVERIFY2(o.value("port").toString() == sims[i]->path(), what.constData());
            // For a pseudo-terminal the device is the port path itself.
            QVERIFY2(o.value("device").toString() == sims[i]->path(), what.constData());
            QVERIFY2(o.value("result").toString() == QLatin1String(u.result), what.constData());
            QVERIFY2(o.value("exit_code").toInt() == u.exitCode, what.constData());
            QVERIFY2(o.value("block_count").toInt() == 10, what.constData());
            QVERIFY2(u.version ? o.value("version").toString() == QLatin1String(u.version) : o.value("version").isNull(),
                     what.constData());
            // reason is null exactly when the unit's exit code is 0: absent for "ok", present for
            // each of the four failures.
            QVERIFY2(o.value("reason").isNull() == (u.exitCode == 0), what.constData());
            QVERIFY2(o.value("usb").isNull(), what.constData()); // a pseudo-terminal is no USB adapter
        }
        // "ok" confirms all 10 blocks and the silent boot loader none. The refused unit stops
        // after 1. The version mismatch still reports all 10, so its version is checked only after
        // the load.
        QCOMPARE(units.at(0).toObject().value("blocks_confirmed").toInt(), 10);
        QCOMPARE(units.at(1).toObject().value("blocks_confirmed").toInt(), 0);
        QCOMPARE(units.at(2).toObject().value("blocks_confirmed").toInt(), 1);
        QCOMPARE(units.at(3).toObject().value("blocks_confirmed").toInt(), 10);
        // The interrupted unit's count depends on how far its 1500 program delay let it get. The
        // only fixed rules are that it falls short of 10 and that its reason quotes that same
        // count.
        const int cut = units.at(4).toObject().value("blocks_confirmed").toInt();
        QVERIFY(cut < 10);
        QVERIFY2(units.at(4).toObject().value("reason").toString().contains(
                     QStringLiteral("подтверждено блоков %1 из 10").arg(cut)),
                 qPrintable(Describe(r)));
    }

    // A run that ends before any unit loads still prints its record: the
    // exit code, why, and every field the schema names.
    void recordOnEarlyExit_data() {
        QTest::addColumn<QStringList>("args"); // SIM: the simulator's line, IMAGE: a good image
        QTest::addColumn<QByteArray>("imageContent"); // when set, IMAGE holds this instead
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("units");
        // An empty imageContent means the row keeps the good image that Scratch wrote.
        const QByteArray good;
        // Usage errors exit 2 with no units. The serial-number port exits 3 with no units. Image
        // refusals exit 4 and list one refused unit per port given.
        QTest::newRow("unknown option") << QStringList{"flash", "--json", "--port", "SIM", "--bogus", "IMAGE"} << good
                                        << 2 << "usage" << 0;
        QTest::newRow("no image") << QStringList{"flash", "--port", "SIM", "--json"} << good << 2 << "usage" << 0;
        QTest::newRow("the same port twice") << QStringList{"flash", "--json", "--port", "SIM", "--port", "SIM", "IMAGE"}
                                             << good << 2 << "usage" << 0;
        QTest::newRow("a bare name") << QStringList{"flash", "--json", "--port", "unit1", "IMAGE"} << good << 2
                                     << "usage" << 0;
        QTest::newRow("version of two characters")
            << QStringList{"flash", "--json", "--expect-version", "20", "--port", "SIM", "IMAGE"} << good << 2
            << "usage" << 0;
        QTest::newRow("trace into a folder")
            << QStringList{"--trace", "DIR", "flash", "--json", "--port", "SIM", "IMAGE"} << good << 2 << "usage" << 0;
        QTest::newRow("no adapter with that serial number")
            << QStringList{"flash", "--json", "--port", "serial:NOSUCH0000", "IMAGE"} << good << 3 << "port_missing"
            << 0;
        QTest::newRow("image missing") << QStringList{"flash", "--json", "--port", "SIM", "MISSING"} << good << 4
                                       << "image_refused" << 1;
        // Two ports are given here, one of them absent, so the refusal must still list two units.
        // The image is refused before either port is touched.
        QTest::newRow("image with a short line")
            << QStringList{"flash", "--port", "SIM", "--port", "/dev/ttyNOSUCH", "IMAGE", "--json"}
            << QByteArray(QByteArray(536, 'A') + "\n" + QByteArray(100, 'A') + "\n") << 4 << "image_refused" << 2;
        QTest::newRow("image with a stray Ctrl-Z")
            << QStringList{"flash", "--json", "--port", "SIM", "IMAGE"}
            << QByteArray(QByteArray(536, 'A') + "\n\x1a" + QByteArray(536, 'B') + "\n") << 4 << "image_refused" << 1;
    }
    void recordOnEarlyExit() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, imageContent);
        QFETCH(int, exitCode);
        QFETCH(QString, error);
        QFETCH(int, units);
        Scratch scratch;
        const QString image = scratch.image(2);
        // The file Scratch wrote is overwritten, so IMAGE names the bad content at the same path.
        if (!imageContent.isEmpty()) QVERIFY(WriteFile(image, imageContent));
        Sim sim;
        // The simulator is started even for rows that never name SIM, so that the final check can
        // show nothing reached it.
        QVERIFY(sim.start());
        // Placeholders become real paths. DIR is the temporary directory itself, which makes
        // --trace point at a folder.
        for (QString& a : args) {
            if (a == "SIM") a = sim.path();
            else if (a == "IMAGE") a = image;
            else if (a == "MISSING") a = scratch.path("missing.txt");
            else if (a == "DIR") a = scratch.dir.path();
        }
        const CliResult r = RunCli(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(Describe(r)));
        QVERIFY2(SchemaErrors(r.out.toUtf8()).isEmpty(), qPrintable(Describe(r)));
        const QJsonObject record = Record(r);
        QCOMPARE(record.value("exit_code").toInt(), exitCode);
        QVERIFY(!record.contains("trace")); // no trace asked for
        const QJsonObject why = record.value("error").toObject();
        QCOMPARE(why.value("result").toString(), error);
        // The same words as stderr, which still says it.
        QVERIFY2(!why.value("reason").toString().isEmpty() &&
                     r.err.contains(why.value("reason").toString().section(QStringLiteral("; "), 0, 0)),
                 qPrintable(Describe(r)));
        const QJsonArray list = record.value("units").toArray();
        QCOMPARE(list.size(), units);
        for (const QJsonValue& u : list) {
            QCOMPARE(u.toObject().value("result").toString(), QStringLiteral("image_refused"));
            QCOMPARE(u.toObject().value("exit_code").toInt(), 4);
            QCOMPARE(u.toObject().value("blocks_confirmed").toInt(), 0);
        }
        const QJsonObject img = record.value("image").toObject();
        // For refused images, blocks stays null. sha256 is set only when the file existed and was
        // read; the missing file gives null.
        if (error == "image_refused") {
            QVERIFY(img.value("blocks").isNull());
            // The digest names a file that was read, refused or not.
            if (!imageContent.isEmpty()) QCOMPARE(img.value("sha256").toString().toLatin1(), Sha256Of(image));
            else QVERIFY(img.value("sha256").isNull());
        }
        // No early exit, even one that lists units, may send the simulator a single line.
        QCOMPARE(sim.received(), QStringList{});
    }

    // --dry-run on a tapped line: the presence poll and the version query go
    // out, and nothing else: no "ASP", no head, no block data.
    void dryRunOnTheWire() {
        Scratch scratch;
        const QString image = scratch.image(4);
        Sim sim;
        QVERIFY(sim.start({"--controller-version", "2.0"}));
        PtyPeer line;
        // The CLI talks to the pty's slave side while the tap links the master to the simulator.
        // Each direction's bytes can then be compared whole after the run.
        WireTap wire(line.masterFd(), sim.path());
        QVERIFY(wire.ok());
        const CliResult r = RunCli({"flash", "--dry-run", "--json", "--port", line.slavePath(), image});
        QVERIFY2(r.exitCode == 0, qPrintable(Describe(r)));
        QVERIFY2(SchemaErrors(r.out.toUtf8()).isEmpty(), qPrintable(Describe(r)));
        // Exact whole-stream comparisons: any extra byte in either direction, such as a
        // boot-loader command, fails the test.
        QCOMPARE(wire.fromProgram(), QByteArray("TURAVR"));
        QCOMPARE(wire.fromSimulator(), QByteArray("NIKETV2.0"));
        const QJsonObject record = Record(r);
        QCOMPARE(record.value("dry_run").toBool(), true);
        QCOMPARE(record.value("image").toObject().value("blocks").toInt(), 4);
        const QJsonObject unit = record.value("units").toArray().at(0).toObject();
        QCOMPARE(unit.value("result").toString(), QStringLiteral("ok"));
        QCOMPARE(unit.value("version").toString(), QStringLiteral("2.0"));
        // A dry run confirms no blocks but still reports the 4 it would load.
        QCOMPARE(unit.value("blocks_confirmed").toInt(), 0);
        QCOMPARE(unit.value("block_count").toInt(), 4);
    }

    // What a dry run tells per unit, in words and in the record; each port
    // on a line of its own tap.
    void dryRunUnits_data() {
        QTest::addColumn<QStringList>("simArgs"); // empty: a port that is not there
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("line");
        // sent is everything the CLI writes on one run: the poll and the query when answered, only
        // the poll when the controller stays silent, nothing when the port is missing.
        QTest::newRow("answers") << QStringList{"--controller-version", "7.3"} << 0 << "ok" << QByteArray("TURAVR")
                                 << ": dry run: ok, version 7.3; would load 3 blocks";
        QTest::newRow("controller silent") << QStringList{"--silent"} << 5 << "controller_silent" << QByteArray("TUR")
                                           << ": dry run: failed (exit 5): " + DryRunSilentText();
        // A 300 delay is still answered within the CLI's wait, so the unit counts as ok with the
        // simulator's default version.
        QTest::newRow("answers late, in time") << QStringList{"--delay", "300"} << 0 << "ok"
                                               << QByteArray("TURAVR") << ": dry run: ok, version 1.0; would load 3 blocks";
        QTest::newRow("port missing") << QStringList{} << 3 << "port_missing" << QByteArray()
                                      << ": dry run: failed (exit 3): ";
    }
    void dryRunUnits() {
        QFETCH(QStringList, simArgs);
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        QFETCH(QByteArray, sent);
        QFETCH(QString, line);
        Scratch scratch;
        const QString image = scratch.image(3);
        Sim sim;
        std::unique_ptr<PtyPeer> pty;
        std::unique_ptr<WireTap> wire;
        // Used when simArgs is empty; no tap is made, so the wire checks are skipped.
        QString port = QStringLiteral("/dev/ttyNOSUCH");
        if (!simArgs.isEmpty()) {
            QVERIFY(sim.start(simArgs));
            pty = std::make_unique<PtyPeer>();
            wire = std::make_unique<WireTap>(pty->masterFd(), sim.path());
            QVERIFY(wire->ok());
            port = pty->slavePath();
        }
        // In words.
        const CliResult text = RunCli({"flash", "--dry-run", "--port", port, image});
        QVERIFY2(text.exitCode == exitCode, qPrintable(text.describe()));
        QVERIFY2(text.out.startsWith(port + line), qPrintable(text.describe()));
        // Text mode prints exactly one line per unit, and here there is one unit.
        QCOMPARE(text.out.count('\n'), 1);
        if (wire) QCOMPARE(wire->fromProgram(), sent);
        // In the record.
        const CliResult json = RunCli({"flash", "--dry-run", "--json", "--port", port, image});
        QVERIFY2(json.exitCode == exitCode, qPrintable(Describe(json)));
        QVERIFY2(SchemaErrors(json.out.toUtf8()).isEmpty(), qPrintable(Describe(json)));
        const QJsonObject record = Record(json);
        QCOMPARE(record.value("exit_code").toInt(), exitCode);
        QCOMPARE(record.value("units").toArray().at(0).toObject().value("result").toString(), result);
        // The tap keeps what it has seen across both runs, so after the JSON run it holds the sent
        // bytes twice.
        if (wire) QCOMPARE(wire->fromProgram(), sent + sent);
        if (!simArgs.isEmpty()) {
            // A received line starting with any of these would mean a dry run began loading.
            QVERIFY(sim.received().filter(QRegularExpression("^(ASP|GA|D |SPE)")).isEmpty());
        }
    }

    // A unit already waiting in its boot loader answers neither TUR nor AVR
    // and announces nothing: the dry run says it is silent without claiming
    // that nothing is there, and a loading right after starts it.
    void dryRunOfAUnitInItsBootLoader() {
        Scratch scratch;
        const QString image = scratch.image(2);
        Sim sim;
        QVERIFY(sim.start());
        {
            // Writing "ASP" straight to the port puts the simulator into its boot loader before
            // the CLI runs. The block closes the file so the CLI finds the port free.
            QFile line(sim.path());
            QVERIFY(line.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
            QCOMPARE(line.write("ASP"), qint64(3));
            QVERIFY(sim.waitForOutput(QStringLiteral("boot loader started")));
        }
        const CliResult dry = RunCli({"flash", "--dry-run", "--json", "--port", sim.path(), image});
        QVERIFY2(dry.exitCode == int(ExitCode::NoAnswer), qPrintable(Describe(dry)));
        const QJsonObject unit = Record(dry).value("units").toArray().at(0).toObject();
        QCOMPARE(unit.value("result").toString(), QStringLiteral("controller_silent"));
        // The reason is the same silent-unit text that the text-mode "controller silent" row
        // expects.
        QCOMPARE(unit.value("reason").toString(), DryRunSilentText());
        // ASP is left out of this filter because the test itself sent it.
        QVERIFY(sim.received().filter(QRegularExpression("^(GA|D |SPE)")).isEmpty());
        // A real load right after the dry run must succeed, so the dry run left the boot loader
        // undisturbed.
        const CliResult flash = RunCli({"flash", "--port", sim.path(), image});
        QVERIFY2(flash.exitCode == 0, qPrintable(flash.describe()));
    }

    // A dry run stopped by a signal: the record is printed, the unit
    // interrupted, exit 130.
    void dryRunInterrupted_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("Ctrl-C") << int(SIGINT);
        QTest::newRow("terminated") << int(SIGTERM);
        QTest::newRow("terminal gone") << int(SIGHUP);
    }
    void dryRunInterrupted() {
        QFETCH(int, signal);
        Scratch scratch;
        Sim sim;
        // The 5000 delay keeps the simulator from answering. --timeout 30 keeps the CLI's own wait
        // from ending the run before the signal does.
        QVERIFY(sim.start({"--delay", "5000"}));
        Cli cli;
        cli.start({"flash", "--dry-run", "--json", "--timeout", "30", "--port", sim.path(), scratch.image(2)});
        // Signals only after the simulator has logged TUR, so each signal lands mid-query. All
        // three signals must give exit 130 and an "interrupted" unit.
        QVERIFY(sim.waitForOutput("<- TUR"));
        cli.signal(signal);
        const CliResult r = cli.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(Describe(r)));
        QVERIFY2(SchemaErrors(r.out.toUtf8()).isEmpty(), qPrintable(Describe(r)));
        QCOMPARE(Record(r).value("units").toArray().at(0).toObject().value("result").toString(),
                 QStringLiteral("interrupted"));
    }
};

// Runs every private slot as a test without a GUI application; each *_data slot feeds its rows to
// the slot of the same name.
QTEST_GUILESS_MAIN(CliFlashJsonTest)
#include "tst_cli_flash_json.moc"
