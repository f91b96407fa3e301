// turnstile-cli against a controller behind the real ser2net on 127.0.0.1:
// the queries over every form, a 256-block load of 0xFF bytes through RFC
// 2217, the key kept off a line without TLS and off a server with the wrong
// certificate, a device server that dies under a loading or a watch, one that
// stops answering, one whose line is taken, and the failures an opening
// reports.
#include "all_ff_image.h"
#include "cli_test_support.h"
#include "exit_codes.h"
#include "firmware_maker.h"
#include "hex_codec.h"
#include "key_crc16.h"
#include "net_line.h"
#include "report_lines.h"
#include "ser2net_site.h"

#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace cli_test;

namespace {

const QString kDemoKey = QStringLiteral(DEMO_DIR "/demo.key");

QStringList KeyWrites(Sim& sim) { return sim.received().filter(QStringLiteral("key")); }

} // namespace

class CliSer2netTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (!QFileInfo::exists(QStringLiteral(SER2NET_PATH))) QSKIP("ser2net is not installed");
    }

    // Each query over each form answers as on a local port; the TLS forms
    // take the server by its pinned certificate, or by a CA file.
    void queriesOverEveryForm() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString pinned = site.settings("pin_sha256=" + site.pin());
        const QString byCa = site.settings("ca_file=" + site.certificatePath());
        struct Query {
            const char* command;
            QString answer;
        };
        const Query queries[] = {
            {"poll", QStringLiteral("Турникет присутствует :)")},
            {"version", QStringLiteral("Версия турникета: 1.0")},
            {"mode", QStringLiteral("MOD1")},
        };
        const struct {
            Ser2netSite::Form form;
            QString settings;
        } forms[] = {{Ser2netSite::Raw, pinned},
                     {Ser2netSite::Rfc2217, pinned},
                     {Ser2netSite::Tls, pinned},
                     {Ser2netSite::Rfc2217Tls, pinned},
                     {Ser2netSite::Tls, byCa}};
        for (const auto& f : forms) {
            for (const Query& q : queries) {
                const CliResult r = Cli(WithSettingsFile(f.settings)).run({q.command, "--port", site.url(f.form)});
                QVERIFY2(r.exitCode == 0 && r.out.startsWith(q.answer),
                         qPrintable(site.url(f.form) + " " + q.command + "\n" + r.describe()));
            }
        }
        QCOMPARE(site.sim.received().filter(QStringLiteral("TUR")).size(), 5);
    }

    // The trace names the URL as the port, and records the data bytes, not
    // the Telnet framing.
    void traceNamesTheUrl() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString trace = site.folder() + QStringLiteral("/run.trace");
        const QString url = site.url(Ser2netSite::Rfc2217);
        const CliResult r = RunCli({"poll", "--port", url, "--trace", trace});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QString text = QString::fromUtf8(ReadFile(trace));
        QVERIFY2(text.contains(url), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("RFC 2217 to 127.0.0.1:")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("54 55 52")) || text.contains(QStringLiteral("TUR")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("ff fa 2c")) && !text.contains(QStringLiteral("FF FA 2C")), qPrintable(text));
    }

    void certificateChecked() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString wrongPin = QString(64, QLatin1Char('a'));
        const struct {
            const char* name;
            QString settings;
            QString reason;
        } rows[] = {
            {"system authorities only", site.settings(QString()), QStringLiteral("self-signed")},
            {"another certificate pinned", site.settings("pin_sha256=" + wrongPin),
             QStringLiteral("not the one pinned")},
        };
        for (const auto& row : rows) {
            const CliResult r = Cli(WithSettingsFile(row.settings)).run({"poll", "--port", site.url(Ser2netSite::Tls)});
            QVERIFY2(r.exitCode == int(ExitCode::PortOpen) && r.err.contains(row.reason),
                     qPrintable(QString::fromLatin1(row.name) + "\n" + r.describe()));
        }
        QVERIFY(site.sim.received().isEmpty());
    }

    // 256 blocks of 0xFF through RFC 2217: every block confirmed, and the
    // simulator got the file's bytes.
    void loadsAllFfImageThroughRfc2217() {
        Ser2netSite site;
        QTemporaryDir scratch;
        const QString received = scratch.filePath(QStringLiteral("received.txt"));
        QVERIFY(site.start({"--save-image", received}));
        const QString image = WriteAllFfImage(scratch.path(), 256);
        const QString url = site.url(Ser2netSite::Rfc2217);
        const CliResult r = RunCli({"flash", "--port", url, image});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY2(r.out.contains(url + ": ok, 256/256 blocks"), qPrintable(r.describe()));
        QVERIFY(site.sim.waitForOutput("image of 256 blocks written to " + received));
        QCOMPARE(ReadFile(received), ReadFile(image));
    }

    void keyOnlyOverTls() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString pinned = site.settings("pin_sha256=" + site.pin());
        // Raw TCP: refused before a byte of it goes.
        CliResult r = Cli(WithSettingsFile(pinned)).run({"key", "--port", site.url(Ser2netSite::Raw), kDemoKey});
        QVERIFY2(r.exitCode == int(ExitCode::Failed), qPrintable(r.describe()));
        QVERIFY2(r.err.contains("the key would cross the network unencrypted"), qPrintable(r.describe()));
        r = Cli(WithSettingsFile(pinned)).run({"key", "--json", "--port", site.url(Ser2netSite::Rfc2217), kDemoKey});
        QVERIFY2(r.exitCode == int(ExitCode::Failed) && r.out.contains("\"key_in_clear\""), qPrintable(r.describe()));
        // The wrong certificate: the connection is refused, the key never sent.
        r = Cli(WithSettingsFile(site.settings("pin_sha256=" + QString(64, QLatin1Char('0')))))
                .run({"key", "--port", site.url(Ser2netSite::Tls), kDemoKey});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
        QVERIFY2(KeyWrites(site.sim).isEmpty(), qPrintable(site.sim.transcriptText()));
        // Over TLS with the right pin it is written and confirmed.
        r = Cli(WithSettingsFile(pinned)).run({"key", "--port", site.url(Ser2netSite::Tls), kDemoKey});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, OpenLine(osKeyMFOk) + "\n");
        QCOMPARE(KeyWrites(site.sim).size(), 1);
        // And in clear where the site allows it.
        r = Cli(WithSettingsFile(site.settings("allow_key_in_clear=yes")))
                .run({"key", "--port", site.url(Ser2netSite::Raw), kDemoKey});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(KeyWrites(site.sim).size(), 2);
    }

    // The device server dies under a loading: a lost line, K of N, the exit
    // code of a lost line.
    void serverKilledDuringLoading() {
        Ser2netSite site;
        QVERIFY(site.start({"--program-delay", "150"}));
        QTemporaryDir scratch;
        const QString image = WriteImage(QDir(scratch.path()), 10);
        const QString url = site.url(Ser2netSite::Rfc2217);
        Cli cli;
        cli.start({"flash", "--port", url, image});
        QVERIFY(cli.waitForOut(QStringLiteral("(2/10)")));
        site.killServer();
        const CliResult r = cli.finish();
        QVERIFY2(r.exitCode == int(ExitCode::LineLost), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("Порт %1 отключен").arg(url)), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("подтверждено блоков ")), qPrintable(r.describe()));
    }

    void watchComesBackWithTheServer() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString url = site.url(Ser2netSite::Raw);
        Cli watch;
        watch.start({"watch", "--port", url});
        // Open once a report comes through.
        QVERIFY(QTest::qWaitFor(
            [&] {
                site.sim.type("report V0.0");
                return watch.waitForOut(QStringLiteral("Версия турникета: 0.0"), 300);
            },
            kPatienceMs));
        site.killServer();
        QVERIFY(watch.waitForOut(QStringLiteral(" Порт %1 отключен\n").arg(url)));
        QVERIFY(site.startServer());
        QVERIFY(watch.waitForOut(QStringLiteral(" Порт %1 снова открыт\n").arg(url)));
        site.sim.type(QStringLiteral("report NIKET"));
        QVERIFY(watch.waitForOut(QStringLiteral("Турникет присутствует :)")));
        watch.interrupt();
        const CliResult r = watch.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
    }

    // Another client holds the line: ser2net 4.3 accepts, says "Port already
    // in use" (after its Telnet offers on an RFC 2217 port) and closes. Raw or
    // RFC 2217, the opening reports the server busy with its words.
    void busyServer() {
        Ser2netSite site;
        QVERIFY(site.start());
        const struct {
            Ser2netSite::Form held;
            Ser2netSite::Form asked;
            QString said;
        } rows[] = {
            {Ser2netSite::Raw, Ser2netSite::Raw, QStringLiteral("Port already in use")},
            {Ser2netSite::Rfc2217, Ser2netSite::Rfc2217, QStringLiteral("Port already in use")},
            // The same line through another of the server's ports.
            {Ser2netSite::Rfc2217, Ser2netSite::Raw, QStringLiteral("Port's device already in use")},
        };
        for (const auto& row : rows) {
            // Held once the controller answers through it; ser2net may still
            // be letting the previous row's connection go.
            QTcpSocket holder;
            const auto held = [&] {
                holder.abort();
                holder.connectToHost(QHostAddress::LocalHost, QUrl(site.url(row.held)).port());
                if (!holder.waitForConnected(kPatienceMs)) return false;
                holder.write("TUR");
                QByteArray heard;
                return QTest::qWaitFor([&] { heard += holder.readAll(); return heard.contains("NIKET"); }, 1000);
            };
            QVERIFY(QTest::qWaitFor(held, kPatienceMs));
            const QString url = site.url(row.asked);
            const CliResult r = RunCli({"poll", "--json", "--port", url});
            QVERIFY2(r.exitCode == int(ExitCode::PortOpen) && r.out.contains("\"server_busy\""),
                     qPrintable(url + "\n" + r.describe()));
            QVERIFY2(r.err.contains(QStringLiteral("занят")), qPrintable(r.describe()));
            QVERIFY2(r.err.contains(QStringLiteral("saying \"%1\"").arg(row.said)), qPrintable(r.describe()));
        }
    }

    // ser2net stopped (SIGSTOP): its system still holds the connection and
    // answers the keep-alive, but the server answers no line check. A quiet
    // RFC 2217 line is found lost within 10 s, and comes back with the server.
    // Before that the checks, answered, neither reach the controller nor
    // disturb a card's grant.
    void stoppedServerFoundByTheLineCheck() {
        Ser2netSite site;
        QVERIFY(site.start());
        const QString url = site.url(Ser2netSite::Rfc2217);
        const QString trace = site.folder() + QStringLiteral("/watch.trace");
        Cli watch;
        watch.start({"watch", "--answer-cards", "--port", url, "--trace", trace});
        QVERIFY(QTest::qWaitFor(
            [&] {
                site.sim.type("report NIKET");
                return watch.waitForOut(QStringLiteral("Турникет присутствует :)"), 300);
            },
            kPatienceMs));
        // Quiet for two checks.
        QTest::qWait(2 * (NetLine::kLineCheckIdleMs + 500));
        QVERIFY(!watch.waitForOut(QStringLiteral("отключен"), 0));
        QCOMPARE(site.sim.received(), QStringList());
        site.sim.type("card 1 123456 300 0 0102030405");
        QVERIFY(site.sim.waitForOutput("<- A15"));
        QCOMPARE(site.sim.received(), QStringList{"A15"});

        site.pauseServer();
        QVERIFY(watch.waitForOut(QStringLiteral(" Порт %1 отключен\n").arg(url), 10000));
        site.resumeServer();
        QVERIFY(watch.waitForOut(QStringLiteral(" Порт %1 снова открыт\n").arg(url)));
        watch.interrupt();
        const CliResult r = watch.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        const QString text = QString::fromUtf8(ReadFile(trace));
        QVERIFY2(text.contains(QStringLiteral("line lost (the server gave no answer to the line check within %1 s)")
                                   .arg(NetLine::kLineCheckAnswerMs / 1000)),
                 qPrintable(text));
    }

    // A Telnet port of ser2net without RFC 2217 answers DONT to the
    // COM-PORT-OPTION: the opening says so at once, and the controller gets
    // nothing.
    void telnetWithoutComPortOption() {
        Ser2netSite site;
        QVERIFY(site.start());
        const CliResult r = RunCli({"poll", "--json", "--port", site.url(Ser2netSite::TelnetOnly)});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen) && r.out.contains("\"not_rfc2217\""), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("the server refused the COM-PORT-OPTION")), qPrintable(r.describe()));
        QVERIFY2(r.err.contains(QStringLiteral("(RFC 2217)")), qPrintable(r.describe()));
        QCOMPARE(site.sim.received(), QStringList());
    }

    // Each failure with its reason, in bounded time (the connect time-out).
    void openFailuresHaveReasons() {
        // A listening socket whose queue is full drops every further request.
        const int hole = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(hole, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        QCOMPARE(::listen(hole, 0), 0);
        socklen_t size = sizeof address;
        ::getsockname(hole, reinterpret_cast<sockaddr*>(&address), &size);
        const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
        QCOMPARE(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const quint16 holePort = ntohs(address.sin_port);

        const struct {
            QString url;
            const char* code;
            QString words;
        } rows[] = {
            {QStringLiteral("tcp://127.0.0.1:%1").arg(FreeLoopbackPort()), "connection_refused",
             QStringLiteral("connection refused")},
            {QStringLiteral("tcp://127.0.0.1:%1").arg(holePort), "connect_timed_out",
             QStringLiteral("no connection within 5 s")},
            {QStringLiteral("rfc2217://[::1]:%1").arg(FreeLoopbackPort()), "connection_refused",
             QStringLiteral("connection refused")},
        };
        for (const auto& row : rows) {
            const CliResult r = RunCli({"poll", "--json", "--port", row.url});
            QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(row.url + "\n" + r.describe()));
            QVERIFY2(r.out.contains(QStringLiteral("\"%1\"").arg(QLatin1String(row.code))), qPrintable(r.describe()));
            QVERIFY2(r.err.contains(row.words), qPrintable(r.describe()));
        }
        ::close(filler);
        ::close(hole);
    }

    // Bad names and a bad pin: exit 2, and nothing reaches the server.
    void badInputRefusedBeforeSending() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString port = QString::number(server.serverPort());
        QTemporaryDir scratch;
        const QString badPin = scratch.filePath("bad-pin.ini");
        WriteFile(badPin, "[network]\npin_sha256=" + QByteArray(63, 'a') + "\n");
        const struct {
            QString url;
            QString settings;
            QString words;
        } rows[] = {
            {"tcp://127.0.0.1", {}, "no port number"},
            {"tcp://127.0.0.1:65536", {}, "port out of range"},
            {"telnet://127.0.0.1:" + port, {}, "unknown scheme"},
            {"tcp://user:secret@127.0.0.1:" + port, {}, "a user or password"},
            {"tcp://" + QString(254, QLatin1Char('a')) + ":" + port, {}, "over 253 characters"},
            {"tcp+tls://127.0.0.1:" + port, badPin, "64"},
        };
        for (const auto& row : rows) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (!row.settings.isEmpty()) env.insert("TURNSTILE_CONSOLE_SETTINGS", row.settings);
            const CliResult r = Cli(env).run({"poll", "--port", row.url});
            QVERIFY2(r.exitCode == int(ExitCode::Usage) && r.err.contains(row.words),
                     qPrintable(row.url + "\n" + r.describe()));
            QVERIFY2(!r.err.contains("secret"), qPrintable(r.describe()));
        }
        QTest::qWait(50);
        QVERIFY(!server.hasPendingConnections());
    }
};

QTEST_GUILESS_MAIN(CliSer2netTest)
#include "tst_cli_ser2net.moc"
