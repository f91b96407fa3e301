// turnstile-sim serving its line on a TCP port (--listen, --listen-rfc2217),
// with turnstile-cli as the client: no pseudo-terminal anywhere.
#include "all_ff_image.h"
#include "cli_test_support.h"
#include "firmware_maker.h"
#include "hex_codec.h"
#include "key_crc16.h"

#include <QTemporaryDir>

using namespace cli_test;

// Each slot starts its own simulator and runs turnstile-cli against it as a separate process, so
// no state is shared between cases.
class CliSimListenTest : public QObject {
    Q_OBJECT
private slots:
    // Port 0 lets the system choose a free port; the real one only shows up in the address that
    // sim.path() returns.
    void queriesOverEitherForm_data() {
        QTest::addColumn<QStringList>("listen");
        QTest::newRow("raw, IPv4") << QStringList{"--listen", "127.0.0.1:0"};
        QTest::newRow("RFC 2217, IPv6") << QStringList{"--listen-rfc2217", "[::1]:0"};
    }
    void queriesOverEitherForm() {
        QFETCH(QStringList, listen);
        Sim sim;
        QVERIFY(sim.start(listen + QStringList{"--controller-version", "4.2"}));
        const QString url = sim.path();
        QVERIFY2(url.startsWith(listen.first() == "--listen" ? "tcp://127.0.0.1:" : "rfc2217://[::1]:"), qPrintable(url));
        CliResult r = RunCli({"poll", "--port", url});
        QVERIFY2(r.exitCode == 0 && r.out.startsWith(QStringLiteral("Турникет присутствует :)")), qPrintable(r.describe()));
        r = RunCli({"version", "--port", url});
        QVERIFY2(r.exitCode == 0 && r.out.startsWith(QStringLiteral("Версия турникета: 4.2")), qPrintable(r.describe()));
        // The simulator's log of what reached it proves both commands crossed the network: one TUR
        // from poll, then one AVR from version.
        QCOMPARE(sim.received(), (QStringList{"TUR", "AVR"}));
    }

    // 0xFF data through the simulator's own RFC 2217 side: doubled by the
    // client, undoubled by the server, every block confirmed.
    void loadsAllFfImageThroughTheSimulatorsRfc2217() {
        QTemporaryDir scratch;
        // Sixteen blocks, matching the 16/16 the client must report.
        const QString image = WriteAllFfImage(scratch.path(), 16);
        const QString received = scratch.filePath("received.txt");
        Sim sim;
        // --save-image makes the simulator write what it received to this file and announce it on
        // its output.
        QVERIFY(sim.start({"--listen-rfc2217", "127.0.0.1:0", "--save-image", received}));
        const CliResult r = RunCli({"flash", "--port", sim.path(), image});
        QVERIFY2(r.exitCode == 0 && r.out.contains(": ok, 16/16 blocks"), qPrintable(r.describe()));
        // The file is written by the simulator, not the client, so this waits for its announcement
        // before reading it.
        QVERIFY(sim.waitForOutput("image of 16 blocks written to " + received));
        // A byte-for-byte comparison: an 0xFF left doubled or lost on the way would change the
        // file.
        QCOMPARE(ReadFile(received), ReadFile(image));
    }

    // A trace taken over the network is replayed on the network.
    void replayServesTheNetwork() {
        QTemporaryDir scratch;
        const QString trace = scratch.filePath("visit.trace");
        {
            Sim sim;
            // --mode 7 sets the answer that the trace records and that the replay must give back
            // as MOD7.
            QVERIFY(sim.start({"--listen", "127.0.0.1:0", "--mode", "7"}));
            const CliResult r = RunCli({"mode", "--port", sim.path(), "--trace", trace});
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        }
        Sim replay;
        // The trace was taken over raw TCP but is served here over RFC 2217.
        QVERIFY(replay.start({"--replay", trace, "--replay-fast", "--listen-rfc2217", "127.0.0.1:0"}));
        const CliResult r = RunCli({"mode", "--port", replay.path()});
        QVERIFY2(r.exitCode == 0 && r.out.startsWith("MOD7"), qPrintable(r.describe()));
        // Without this the test could pass before the replay had used the whole trace.
        QVERIFY(replay.waitForOutput("replay: finished"));
    }

    // A plain QProcess is used so that the exit code and stderr can be read directly; 2 is the
    // usage exit.
    void refusesTwoLines() {
        QProcess sim;
        sim.start(QStringLiteral(TURNSTILE_SIM_PATH), {"--listen", "127.0.0.1:0", "--port", "/dev/null"});
        QVERIFY(sim.waitForFinished(kPatienceMs));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains("exclude each other"));
    }
};

QTEST_GUILESS_MAIN(CliSimListenTest)
#include "tst_cli_sim_listen.moc"
