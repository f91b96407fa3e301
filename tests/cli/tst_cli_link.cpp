// poll, version, mode, watch and key: the real turnstile-cli against the real
// turnstile-sim on a pseudo-terminal. What is checked is what the program
// prints, its exit code, and what the simulator says it received.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "pty_peer.h"
#include "key_block.h"
#include "key_file.h"
#include "key_settings.h"
#include "key_texts.h"
#include "report_lines.h"
#include "sim_key.h"
#include "trace_record.h"

#include <QJsonDocument>
#include <QScopeGuard>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <termios.h>

using namespace cli_test;

namespace {
const QString kDemoDir = QStringLiteral(DEMO_DIR);
const QString kDemoSettings = kDemoDir + QStringLiteral("/turnstile-console.ini");

QString Line(const QString& text) { return text + QLatin1Char('\n'); }

QProcessEnvironment WithSettings(const QString& path) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TURNSTILE_CONSOLE_SETTINGS"), path);
    return env;
}

// The one JSON object a query prints on stdout, or an empty one.
QJsonObject JsonRecord(const CliResult& r) {
    if (r.out.count(QLatin1Char('\n')) != 1 || !r.out.endsWith(QLatin1Char('\n'))) return {};
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

// A name with bytes that are not UTF-8 (Latin-1 "é" and 0xFF), in `folder`.
QByteArray NotUtf8Name(const QString& folder, const char* stem) {
    return QFile::encodeName(folder) + "/" + stem + "-\xE9\xFF";
}
} // namespace

class CliLinkTest : public QObject {
    Q_OBJECT
private slots:
    // One question, one answer line, or the simulator's fault and exit 5.
    void question_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs"); // the port is added
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("sent"); // what the controller took
        const QString noAnswer = TurniketLine(tsNot);
        QTest::newRow("poll") << QStringList{} << QStringList{"poll"} << 0 << Line(TurniketLine(tsOk)) << "TUR";
        QTest::newRow("poll silent") << QStringList{"--silent"} << QStringList{"poll"} << 5 << QString() << "TUR";
        // The link waits 500 ms for NIKET; a later answer is no answer.
        QTest::newRow("poll late") << QStringList{"--delay", "1500"} << QStringList{"poll"} << 5 << QString()
                                   << "TUR";
        QTest::newRow("poll after stray bytes")
            << QStringList{"--stray", "#"} << QStringList{"poll"} << 5 << QString() << "TUR";
        QTest::newRow("version") << QStringList{"--controller-version", "7.3"} << QStringList{"version"} << 0
                                 << Line(VersionLine("7.3")) << "AVR";
        QTest::newRow("version late, within --timeout")
            << QStringList{"--controller-version", "2.1", "--delay", "600"} << QStringList{"version", "--timeout", "5"} << 0
            << Line(VersionLine("2.1")) << "AVR";
        QTest::newRow("version late, past --timeout")
            << QStringList{"--delay", "1500"} << QStringList{"version", "--timeout", "0.3"} << 5 << QString() << "AVR";
        QTest::newRow("version silent") << QStringList{"--silent"} << QStringList{"version"} << 5 << QString()
                                        << "AVR";
        QTest::newRow("mode 1") << QStringList{} << QStringList{"mode"} << 0 << Line(SendLine(ssMod1)) << "ARM";
        QTest::newRow("mode A") << QStringList{"--mode", "A"} << QStringList{"mode"} << 0 << Line(SendLine(ssModA))
                                << "ARM";
        QTest::newRow("mode silent") << QStringList{"--silent"} << QStringList{"mode", "--timeout", "0.5"} << 5
                                     << QString() << "ARM";
        QTest::newRow("mode, answer spoilt") << QStringList{"--corrupt", "1"} << QStringList{"mode", "--timeout", "0.5"}
                                             << 5 << QString() << "ARM";
    }
    void question() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, sent);
        Sim sim;
        QVERIFY(sim.start(simArgs));
        const CliResult r = RunCli(cliArgs + QStringList{"--port", sim.path()});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QCOMPARE(r.out, out);
        if (exitCode == int(ExitCode::NoAnswer)) QCOMPARE(r.err, Line(TurniketLine(tsNot)));
        QVERIFY(sim.waitForOutput("<- " + sent));
        QCOMPARE(sim.received(), QStringList{sent});
    }

    // A port that cannot be opened: the window's reason on stderr, exit 3.
    void portCannotBeOpened_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("says");
        QTest::newRow("not there") << "/dev/ttyNOSUCH" << "не найден";
        QTest::newRow("plain file") << QStringLiteral(DEMO_DIR "/demo.key") << "Порт";
        QTest::newRow("folder") << QStringLiteral(DEMO_DIR)
                                << QStringLiteral("Порт " DEMO_DIR " не является последовательным портом.\n"
                                                  "Unable to open com port (win error code: 21)");
    }
    void portCannotBeOpened() {
        QFETCH(QString, port);
        QFETCH(QString, says);
        for (const char* command : {"poll", "version", "mode", "watch"}) {
            const CliResult r = RunCli({command, "--port", port});
            QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
            QVERIFY2(r.err.startsWith("Не могу открыть порт!\n"), qPrintable(r.describe()));
            QVERIFY2(r.err.contains(says), qPrintable(r.describe()));
        }
    }

    void busyPortIsSaidSo() {
        Sim sim;
        QVERIFY(sim.start());
        Cli holder;
        holder.start({"watch", "--port", sim.path()});
        // The watcher holds the line once it answers a card; present one.
        sim.type(QStringLiteral("card 1 123456 300 0"));
        QVERIFY(holder.waitForOut(QStringLiteral("Карта")));
        const CliResult r = RunCli({"poll", "--port", sim.path()});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
        QVERIFY2(r.err.contains("занят"), qPrintable(r.describe()));
        holder.interrupt();
        QCOMPARE(holder.finish().exitCode, int(ExitCode::Interrupted));
    }

    void watchPrintsEveryReportStamped() {
        Sim sim;
        QVERIFY(sim.start());
        Cli watch;
        watch.start({"watch", "--port", sim.path()});
        // Nothing answers cards without --answer-cards; the report is the sign.
        sim.type(QStringLiteral("after 300 report PXD2"));
        sim.type(QStringLiteral("after 400 card 1 123456 300 0 0102030405 sid=7"));
        sim.type(QStringLiteral("after 800 report ERS2"));
        QVERIFY(watch.waitForOut(ReaderLine(rsReaderErrorIn)));
        watch.interrupt();
        const CliResult r = watch.finish();
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d "));
        QStringList texts;
        for (const QString& l : lines) {
            const auto m = stamp.match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            texts << l.mid(m.capturedLength());
        }
        TCardDataArgs card;
        card.ReadDataStatus = rdsRxDataOut; // reader 1 is the exit under the console's isInvers
        card.IntCardId = 300;
        card.CardId = "0001E240";
        QCOMPARE(texts, (QStringList{SendLine(ssProxodIn), CardLine(1, card), ReaderLine(rsReaderErrorIn)}));
        QVERIFY(!sim.received().contains("A15")); // no grant without --answer-cards
    }

    void watchAnswersCardsAsTheConsole() {
        Sim sim;
        QVERIFY(sim.start());
        Cli watch;
        watch.start({"watch", "--answer-cards", "--port", sim.path()});
        QTest::qWait(300); // the port is open before the first card
        sim.type(QStringLiteral("card 1 123456 300 0 0102030405 sid=7"));
        QVERIFY(watch.waitForOut(QStringLiteral("Был проход на ВыХОД по карте!")));
        sim.type(QStringLiteral("card 2 3735928559 65535 255 0A0B0C0D0E"));
        QVERIFY(watch.waitForOut(QStringLiteral("Был проход на ВХОД по карте!")));
        watch.interrupt();
        const CliResult r = watch.finish();
        QCOMPARE(r.exitCode, int(ExitCode::Interrupted));
        QVERIFY2(r.out.contains(QStringLiteral(" 1  Карта №: 300 (0001E240)\n")), qPrintable(r.out));
        QVERIFY2(r.out.contains(QStringLiteral(" 2  Карта №: 65535 (DEADBEEF)\n")), qPrintable(r.out));
        QCOMPARE(sim.received(), (QStringList{"A15", "A25"}));
    }

    // A lost line is said, stamped, and the watch goes on (it reopens the
    // port when it comes back) until Ctrl-C.
    void watchSaysWhenTheLineIsLostAndGoesOn() {
        // Watched under a name that goes with the line (a pulled adapter's
        // by-path name), so that the reopenings never reach another's
        // pseudo-terminal that takes the freed number.
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        SimProcess sim;
        QVERIFY(sim.start({"--link", link}));
        Cli watch;
        watch.start({"watch", "--port", link});
        QTest::qWait(300);
        sim.type(QStringLiteral("quit")); // the link goes, then the line
        QVERIFY(watch.waitForOut(QStringLiteral(" Порт %1 отключен\n").arg(link)));
        QTest::qWait(1500); // a reopening or two fail meanwhile, and say nothing
        watch.interrupt();
        const CliResult r = watch.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        QCOMPARE(r.out.count('\n'), 1);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.describe()));
    }

    void keyIsWrittenAndConfirmed() {
        Sim sim;
        QVERIFY(sim.start());
        const CliResult r = Cli(WithSettings(kDemoSettings)).run({"key", "--port", sim.path(), kDemoDir + "/demo.key"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, Line(OpenLine(osKeyMFOk)));
        QVERIFY(r.err.isEmpty());
        // The key never shows: not in hex, not as the held text.
        QVERIFY(!r.out.contains("A0A1A2") && !r.out.contains("a0a1a2"));
        const MifareKey demoKey{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
        sim.type(QStringLiteral("key"));
        QVERIFY(sim.waitForOutput(QStringLiteral("last key fingerprint ") +
                                  QString::fromStdString(KeyFingerprint(demoKey))));
    }

    void keyFaults_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QString>("keyFile");  // relative to a scratch folder holding a copy of demo.key
        QTest::addColumn<QString>("settings"); // empty: the demo settings
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::addColumn<QString>("refusal"); // key --json's code for a refused file or settings
        QTest::newRow("silent") << QStringList{"--silent"} << "demo.key" << "" << 5 << TurniketLine(tsNot) << "";
        QTest::newRow("late") << QStringList{"--delay", "2000"} << "demo.key" << "" << 5 << TurniketLine(tsNot)
                              << "";
        QTest::newRow("missing file") << QStringList{} << "none.key" << "" << 4
                                      << "none.key: " + QString::fromUtf8(kFileNotFoundReason) << "not_found";
        // Only a regular file is read: a FIFO or a device would keep the read waiting.
        const QString notAFile = QString::fromUtf8(kNotRegularFileReason);
        QTest::newRow("folder") << QStringList{} << "." << "" << 4 << notAFile << "not_a_file";
        QTest::newRow("fifo") << QStringList{} << "fifo.key" << "" << 4 << notAFile << "not_a_file";
        QTest::newRow("device") << QStringList{} << "/dev/zero" << "" << 4 << notAFile << "not_a_file";
        QTest::newRow("short file") << QStringList{} << "short.key" << "" << 4
                                    << QString::fromUtf8(KeyFileStatusText(KeyFileStatus::BadFormat)) << "wrong_size";
        QTest::newRow("bad crc") << QStringList{} << "spoilt.key" << "" << 4
                                 << QString::fromUtf8(KeyFileStatusText(KeyFileStatus::BadCrc)) << "crc_mismatch";
        QTest::newRow("no settings") << QStringList{} << "demo.key" << "/nonexistent/settings.ini" << 4
                                     << "/nonexistent/settings.ini" << "settings_not_found";
    }
    void keyFaults() {
        QFETCH(QStringList, simArgs);
        QFETCH(QString, keyFile);
        QFETCH(QString, settings);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QByteArray key = ReadFile(kDemoDir + "/demo.key");
        QVERIFY(WriteFile(dir.filePath("demo.key"), key));
        QVERIFY(WriteFile(dir.filePath("short.key"), key.left(15)));
        QByteArray spoilt = key;
        spoilt[9] = char(spoilt[9] ^ 0x01);
        QVERIFY(WriteFile(dir.filePath("spoilt.key"), spoilt));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo.key")).constData(), 0600) == 0);
        Sim sim;
        QVERIFY(sim.start(simArgs));
        const CliResult r = Cli(WithSettings(settings.isEmpty() ? kDemoSettings : settings))
                                .run({"key", "--port", sim.path(), "--timeout", "1", keyFile.startsWith(QLatin1Char('/')) ? keyFile : dir.filePath(keyFile)});
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QVERIFY2(r.err.contains(says), qPrintable(r.describe()));
        QVERIFY(r.out.isEmpty());
        // A refused file or settings: nothing reaches the controller.
        if (exitCode == int(ExitCode::FileRefused)) QCOMPARE(sim.received(), QStringList{});
        // --json says which refusal it was.
        if (refusal.isEmpty()) return;
        const CliResult j = Cli(WithSettings(settings.isEmpty() ? kDemoSettings : settings))
                                .run({"key", "--port", sim.path(), "--json",
                                      keyFile.startsWith(QLatin1Char('/')) ? keyFile : dir.filePath(keyFile)});
        QVERIFY2(j.exitCode == exitCode, qPrintable(j.describe()));
        const QJsonObject o = JsonRecord(j);
        QCOMPARE(o.value("result").toString(), QStringLiteral("file_refused"));
        QCOMPARE(o.value("refusal").toString(), refusal);
    }

    // A line that echoes what the program sends, whole or with one fault in
    // each message: the key and the poll still take their answer, and the
    // trace never shows two of the key's bytes side by side.
    void echoingLine_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("echo");
        // In the 17-byte key write, byte 6 is the key's first, 17 its last.
        const QList<QPair<const char*, const char*>> keyShapes = {
            {"exact", "exact"}, {"key byte lost", "drop:9"}, {"last byte changed", "change:17"},
            {"key byte doubled", "double:10"}, {"noise in the key", "noise:12"}, {"head byte lost", "drop:2"}};
        for (const auto& [name, echo] : keyShapes) QTest::addRow("key, %s", name) << "key" << echo;
        const QList<QPair<const char*, const char*>> pollShapes = {
            {"exact", "exact"}, {"byte lost", "drop:2"}, {"byte changed", "change:3"},
            {"byte doubled", "double:1"}, {"noise", "noise:2"}};
        for (const auto& [name, echo] : pollShapes) QTest::addRow("poll, %s", name) << "poll" << echo;
    }
    void echoingLine() {
        QFETCH(QString, command);
        QFETCH(QString, echo);
        QTemporaryDir dir;
        const QString trace = dir.filePath("line.trace");
        Sim sim;
        QVERIFY(sim.start({"--echo", echo}));
        QStringList args{command, "--port", sim.path(), "--trace", trace};
        if (command == "key") args << kDemoDir + "/demo.key";
        const CliResult r = Cli(WithSettings(kDemoSettings)).run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, Line(command == "key" ? OpenLine(osKeyMFOk) : TurniketLine(tsOk)));
        const QByteArray answer = command == "key" ? "OKOK1OKOK2" : "NIKET";

        // The demo key A0A1A2A3A4A5, nibble by nibble.
        const QByteArray key = QByteArray::fromHex("5AF05AE15AD25AC35AB45AA5");
        QByteArray received;
        std::vector<bool> masked;
        for (const QByteArray& line : ReadFile(trace).split('\n')) {
            const auto record = ParseTraceRecord(line.toStdString());
            if (!record || record->direction != TraceDirection::Received) continue;
            received += QByteArray(record->bytes.data(), qsizetype(record->bytes.size()));
            for (std::size_t i = 0; i < record->bytes.size(); ++i) masked.push_back(record->HasMask() && record->masked[i]);
        }
        QVERIFY2(received.endsWith(answer), received.toHex(' ').constData());
        for (qsizetype i = 1; i < received.size(); ++i)
            QVERIFY2(masked[std::size_t(i - 1)] || masked[std::size_t(i)] || !key.contains(received[i - 1]) ||
                         !key.contains(received[i]),
                     received.toHex(' ').constData());
        // Nor does the simulator's log.
        QVERIFY(!sim.transcript().join('\n').contains("5A F0 5A"));
    }

    // key waits its own 3 s unless told otherwise, wherever --timeout stands.
    void keyTimeout_data() {
        QTest::addColumn<QStringList>("args"); // PORT and KEY stand for the line and the demo key file
        QTest::addColumn<int>("exitCode");
        QTest::newRow("default 3 s, answer after 1.5 s") << QStringList{"key", "--port", "PORT", "KEY"} << 0;
        QTest::newRow("--timeout after the key file")
            << QStringList{"key", "--port", "PORT", "KEY", "--timeout", "3"} << 0;
        QTest::newRow("--timeout before the port")
            << QStringList{"key", "--timeout", "3", "--port", "PORT", "KEY"} << 0;
        QTest::newRow("--timeout 0.5 is shorter than the answer")
            << QStringList{"key", "--port", "PORT", "KEY", "--timeout", "0.5"} << 5;
    }
    void keyTimeout() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        Sim sim;
        QVERIFY(sim.start({"--delay", "1500"}));
        args.replaceInStrings(QRegularExpression("^PORT$"), sim.path());
        args.replaceInStrings(QRegularExpression("^KEY$"), kDemoDir + "/demo.key");
        const CliResult r = Cli(WithSettings(kDemoSettings)).run(args);
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        QCOMPARE(r.out, exitCode == 0 ? Line(OpenLine(osKeyMFOk)) : QString());
    }

    // Output stopped on the line (the far end holds it off): every command
    // that writes ends with exit 7 and a plain reason, and nothing goes out
    // once the line moves again.
    void stalledLine_data() {
        QTest::addColumn<QStringList>("args"); // the port is added
        QTest::newRow("poll") << QStringList{"poll"};
        QTest::newRow("version") << QStringList{"version"};
        QTest::newRow("mode") << QStringList{"mode"};
        QTest::newRow("key") << QStringList{"key", kDemoDir + "/demo.key"};
    }
    void stalledLine() {
        QFETCH(QStringList, args);
        for (const bool json : {false, true}) {
            PtyPeer peer;
            QVERIFY(::tcflow(peer.slaveFd(), TCOOFF) == 0);
            QStringList all = args + QStringList{"--port", peer.slavePath()};
            if (json) all << "--json";
            const CliResult r = Cli(WithSettings(kDemoSettings)).run(all, kPatienceMs);
            QVERIFY2(r.exitCode == int(ExitCode::LineStalled), qPrintable(r.describe()));
            QVERIFY2(r.err.contains(peer.slavePath() + ": the line does not take output\n"), qPrintable(r.describe()));
            QVERIFY2(!r.err.contains("WriteFile"), qPrintable(r.describe()));
            if (json) {
                const QJsonObject o = JsonRecord(r);
                QCOMPARE(o.value("result").toString(), QStringLiteral("line_stalled"));
                QCOMPARE(o.value("exit_code").toInt(), int(ExitCode::LineStalled));
                QCOMPARE(o.value("reason").toString(), peer.slavePath() + ": the line does not take output");
            } else {
                QCOMPARE(r.out, QString());
            }
            // What did not leave was dropped: the line carries nothing now.
            QVERIFY(::tcflow(peer.slaveFd(), TCOON) == 0);
            QTest::qWait(100);
            QCOMPARE(peer.readAvailable().toHex(' '), QByteArray());
        }
    }

    // --json: one object on one line, the answer's fields null without one.
    void queryJson_data() {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<QStringList>("cliArgs"); // --port and --json are added; PORT: the simulator's line
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QJsonObject>("fields");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("poll") << QStringList{} << QStringList{"poll"} << 0 << "ok"
                              << QJsonObject{{"present", true}, {"text", TurniketLine(tsOk)}};
        QTest::newRow("poll silent") << QStringList{"--silent"} << QStringList{"poll"} << 5 << "no_answer"
                                     << QJsonObject{{"present", false}, {"text", null}};
        QTest::newRow("version") << QStringList{"--controller-version", "7.3"} << QStringList{"version"} << 0 << "ok"
                                 << QJsonObject{{"version", "7.3"}, {"text", VersionLine("7.3")}};
        QTest::newRow("version silent") << QStringList{"--silent"} << QStringList{"version", "--timeout", "0.3"} << 5
                                        << "no_answer" << QJsonObject{{"version", null}, {"text", null}};
        QTest::newRow("mode 1") << QStringList{} << QStringList{"mode"} << 0 << "ok"
                                << QJsonObject{{"mode", "1"}, {"text", SendLine(ssMod1)}};
        QTest::newRow("mode A") << QStringList{"--mode", "A"} << QStringList{"mode"} << 0 << "ok"
                                << QJsonObject{{"mode", "A"}, {"text", SendLine(ssModA)}};
        QTest::newRow("mode silent") << QStringList{"--silent"} << QStringList{"mode", "--timeout", "0.3"} << 5
                                     << "no_answer" << QJsonObject{{"mode", null}, {"text", null}};
        QTest::newRow("key") << QStringList{} << QStringList{"key", kDemoDir + "/demo.key"} << 0 << "ok"
                             << QJsonObject{{"confirmed", true}, {"text", OpenLine(osKeyMFOk)}, {"refusal", null}};
        QTest::newRow("key silent") << QStringList{"--silent"}
                                    << QStringList{"key", kDemoDir + "/demo.key", "--timeout", "0.3"} << 5
                                    << "no_answer" << QJsonObject{{"confirmed", false}, {"text", null}, {"refusal", null}};
        QTest::newRow("key file refused") << QStringList{} << QStringList{"key", kDemoDir + "/none.key"} << 4
                                          << "file_refused"
                                          << QJsonObject{{"confirmed", null}, {"text", null}, {"refusal", "not_found"}};
        QTest::newRow("port not there") << QStringList{} << QStringList{"version", "--port", "/dev/ttyNOSUCH"} << 3
                                        << "port_missing" << QJsonObject{{"version", null}, {"text", null}};
        QTest::newRow("port a folder") << QStringList{} << QStringList{"poll", "--port", DEMO_DIR} << 3
                                       << "not_a_port" << QJsonObject{{"present", null}, {"text", null}};
    }
    void queryJson() {
        QFETCH(QStringList, simArgs);
        QFETCH(QStringList, cliArgs);
        QFETCH(int, exitCode);
        QFETCH(QString, result);
        QFETCH(QJsonObject, fields);
        Sim sim;
        QVERIFY(sim.start(simArgs));
        QStringList args = cliArgs;
        if (!args.contains("--port")) args << "--port" << sim.path();
        const QString port = args.at(args.indexOf("--port") + 1);
        const CliResult r = Cli(WithSettings(kDemoSettings)).run(args << "--json");
        QVERIFY2(r.exitCode == exitCode, qPrintable(r.describe()));
        const QJsonObject o = JsonRecord(r);
        QVERIFY2(!o.isEmpty(), qPrintable(r.describe()));
        QCOMPARE(o.value("command").toString(), cliArgs.first());
        QCOMPARE(o.value("port").toString(), port);
        QCOMPARE(o.value("device").toString(), port);
        QCOMPARE(o.value("result").toString(), result);
        QCOMPARE(o.value("exit_code").toInt(), exitCode);
        // The human reason goes with every failure, and with nothing else.
        QVERIFY2(exitCode == 0 ? o.value("reason").isNull() : !o.value("reason").toString().isEmpty(),
                 qPrintable(r.out));
        if (exitCode != 0) QVERIFY(r.err.contains(o.value("reason").toString()));
        for (auto it = fields.begin(); it != fields.end(); ++it)
            QVERIFY2(o.value(it.key()) == it.value(), qPrintable(it.key() + ": " + r.out));
        static const QRegularExpression stamp(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
        QVERIFY2(stamp.match(o.value("time").toString()).hasMatch(), qPrintable(r.out));
        QCOMPARE(o.size(), 7 + fields.size());
    }

    // "device" is where the name leads, as in the flash record: a link given
    // as the port is "port", the device behind it "device".
    void queryRecordNamesTheResolvedDevice() {
        Sim sim;
        QVERIFY(sim.start({"--controller-version", "7.3", "--no-link"}));
        QTemporaryDir dir;
        const QString link = dir.filePath("unit2");
        QVERIFY(QFile::link(sim.path(), link));
        const CliResult r = RunCli({"version", "--port=" + link, "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QJsonObject o = JsonRecord(r);
        QCOMPARE(o.value("port").toString(), link);
        QCOMPARE(o.value("device").toString(), sim.path());
        QCOMPARE(o.value("version").toString(), QStringLiteral("7.3"));
    }

    // Options for every command are taken after the command as well.
    void traceAfterTheCommand() {
        QTemporaryDir dir;
        const QString trace = dir.filePath("line.trace");
        Sim sim;
        QVERIFY(sim.start({"--controller-version", "7.3"}));
        const CliResult r = RunCli({"version", "--port", sim.path(), "--trace", trace});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QCOMPARE(r.out, Line(VersionLine("7.3")));
        const QByteArray written = ReadFile(trace);
        QVERIFY2(written.contains(sim.path().toUtf8() + "\t>>\t41 56 52\tAVR\n"), written.constData());
    }

    // A dropped ssh session (SIGHUP) ends a command as Ctrl-C does.
    void hangUpEndsTheRun() {
        Sim sim;
        QVERIFY(sim.start());
        Cli watch;
        watch.start({"watch", "--port", sim.path()});
        sim.type(QStringLiteral("after 300 report PXD2"));
        QVERIFY(watch.waitForOut(SendLine(ssProxodIn)));
        watch.hangUp();
        const CliResult r = watch.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        // The port was let go: another command opens it at once.
        QCOMPARE(RunCli({"poll", "--port", sim.path()}).exitCode, 0);
    }

    // Names made under another encoding are the system's bytes, used as such.
    void namesThatAreNotUtf8() {
        QTemporaryDir dir;
        Sim sim;
        QVERIFY(sim.start());
        const QByteArray link = NotUtf8Name(dir.path(), "port");
        QVERIFY(::symlink(QFile::encodeName(sim.path()).constData(), link.constData()) == 0);
        const QByteArray keyFile = NotUtf8Name(dir.path(), "key");
        QVERIFY(WriteFile(QFile::decodeName(QFile::encodeName(dir.path()) + "/plain.key"),
                          ReadFile(kDemoDir + "/demo.key")));
        QVERIFY(::rename(QFile::encodeName(dir.filePath("plain.key")).constData(), keyFile.constData()) == 0);
        // QTemporaryDir cannot name these to remove them.
        const auto removeNames = qScopeGuard([&] {
            ::unlink(link.constData());
            ::unlink(keyFile.constData());
        });

        const CliResult poll = Cli().runBytes({"poll", "--port", link});
        QVERIFY2(poll.exitCode == 0, qPrintable(poll.describe()));
        QCOMPARE(poll.out, Line(TurniketLine(tsOk)));
        // The record names the port as given, its stray bytes shown, not the
        // device it leads to.
        const CliResult json = Cli().runBytes({"poll", "--json", "--port", link});
        QVERIFY2(json.exitCode == 0, qPrintable(json.describe()));
        const QJsonObject record = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(record.value("port").toString(), QFile::decodeName(QFile::encodeName(dir.path())) + "/port-\\xE9\\xFF");
        QCOMPARE(record.value("device").toString(), sim.path());
        const CliResult key = Cli(WithSettings(kDemoSettings)).runBytes({"key", "--port", link, keyFile});
        QVERIFY2(key.exitCode == 0, qPrintable(key.describe()));
        QCOMPARE(key.out, Line(OpenLine(osKeyMFOk)));
        QVERIFY(sim.waitForOutput("<- TUR"));
        // A name that is not there is still "not there", not something else.
        const CliResult missing = Cli().runBytes({"poll", "--port", NotUtf8Name(dir.path(), "none")});
        QVERIFY2(missing.exitCode == int(ExitCode::PortOpen), qPrintable(missing.describe()));
    }
};

QTEST_GUILESS_MAIN(CliLinkTest)
#include "tst_cli_link.moc"
