// turnstile-cli watch on one port and on several: the real program against
// real turnstile-sim processes. What is checked is what it prints (lines and
// JSON objects), its exit code, and what reached the simulators. A port is
// pulled by taking its link name away and ending its simulator, as udev
// takes a jig's by-path name away with the adapter; a new simulator behind
// the same link name plugs it in again. The name goes first, so that no
// reopening reaches a pseudo-terminal that another program got meanwhile.
#include "cli_test_support.h"
#include "exit_codes.h"
#include "report_lines.h"
#include "comport_texts.h"
#include "crc8.h"
#include "evidence_files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace cli_test;

namespace {

// ISO 8601 with milliseconds and the offset always as digits.
const QRegularExpression kStamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));

// A simulator whose line is also reached by a link name of the test's choice.
class LinkedSim : public SimProcess {
public:
    bool start(const QString& link) { return SimProcess::start({QStringLiteral("--link"), link}); }
};

// The watch's stdout as JSON objects, one a line, read as they come.
class JsonWatch {
public:
    void start(const QStringList& args) {
        process_.setProgram(QStringLiteral(TURNSTILE_CLI_PATH));
        process_.setArguments(args);
        process_.start();
        process_.waitForStarted(kPatienceMs);
    }
    ~JsonWatch() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(kPatienceMs);
        }
    }

    // Every line parsed so far; a line that is not one JSON object is kept
    // as an empty object so that the check on it fails.
    const QList<QJsonObject>& records() {
        while (process_.canReadLine()) {
            const QByteArray line = process_.readLine();
            lines_ << QString::fromUtf8(line);
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            records_ << (error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject());
        }
        return records_;
    }

    // The index of the first record from `from` on that matches, or -1.
    qsizetype find(const std::function<bool(const QJsonObject&)>& match, qsizetype from = 0) {
        const QList<QJsonObject>& all = records();
        for (qsizetype i = from; i < all.size(); ++i)
            if (match(all.at(i))) return i;
        return -1;
    }

    // Waits for such a record; `poke` runs now and then meanwhile (a report
    // typed again: one sent before the port opened is not seen).
    qsizetype waitFor(const std::function<bool(const QJsonObject&)>& match, qsizetype from = 0,
                      const std::function<void()>& poke = {}) {
        qsizetype found = -1;
        int round = 0;
        (void)QTest::qWaitFor(
            [&] {
                if (poke && round++ % 10 == 0) poke();
                found = find(match, from);
                return found >= 0 || process_.state() == QProcess::NotRunning;
            },
            kPatienceMs);
        if (found < 0) found = find(match, from);
        return found;
    }

    CliResult interrupt() {
        ::kill(pid_t(process_.processId()), SIGINT);
        CliResult r;
        r.finished = process_.waitForFinished(kPatienceMs);
        records();
        r.out = lines_.join(QString());
        r.out += QString::fromUtf8(process_.readAllStandardOutput());
        r.err = QString::fromUtf8(process_.readAllStandardError());
        r.exitCode = r.finished && process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
        return r;
    }

    QString text() { return records(), lines_.join(QString()); }

private:
    QProcess process_;
    QStringList lines_;
    QList<QJsonObject> records_;
};

std::function<bool(const QJsonObject&)> Record(const QString& port, const QString& event,
                                               const QString& status = {}) {
    return [=](const QJsonObject& o) {
        return o.value("port").toString() == port && o.value("event").toString() == event &&
               (status.isEmpty() || o.value("status").toString() == status);
    };
}

} // namespace

class CliWatchTest : public QObject {
    Q_OBJECT
private slots:
    void stampCarriesTheOffset_data() {
        QTest::addColumn<int>("offsetSeconds");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("UTC") << 0 << "2026-12-17T06:53:11.020+00:00";
        QTest::newRow("east") << 3 * 3600 << "2026-12-17T09:53:11.020+03:00";
        QTest::newRow("west, half hours") << -(9 * 3600 + 1800) << "2026-12-16T21:23:11.020-09:30";
    }
    void stampCarriesTheOffset() {
        QFETCH(int, offsetSeconds);
        QFETCH(QString, stamp);
        const QDateTime utc(QDate(2026, 12, 17), QTime(6, 53, 11, 20), Qt::UTC);
        QCOMPARE(IsoTimeWithOffset(utc.toOffsetFromUtc(offsetSeconds)), stamp);
        QVERIFY(kStamp.match(IsoTimeWithOffset(QDateTime::currentDateTime())).hasMatch());
    }

    // Each report as the controller sends it, and the JSON object it becomes.
    void eventRecords() {
        Sim sim;
        QVERIFY(sim.start());
        JsonWatch watch;
        watch.start({"watch", "--json", "--answer-cards", "--port", sim.path()});
        // The first report is typed until it shows: the port is open then.
        QVERIFY(watch.waitFor(Record(sim.path(), "presence"), 0, [&] { sim.type("report NIKET"); }) >= 0);
        // Polls typed meanwhile come before this one.
        sim.type("report V0.0");
        const qsizetype mark = watch.waitFor([](const QJsonObject& o) { return o.value("version") == "0.0"; });
        QVERIFY2(mark >= 0, qPrintable(watch.text()));
        const qsizetype from = mark + 1;

        TCardDataArgs card;
        card.ReadDataStatus = rdsRxDataOut; // reader 1 is the exit under the console's isInvers
        card.IntCardId = 300;
        card.CardId = "0001E240";
        const QJsonValue null(QJsonValue::Null);
        struct Row {
            const char* send;
            QJsonObject fields;
        };
        const QList<Row> rows{
            {"report PXD2", {{"event", "report"}, {"status", "passage_in"}, {"mode", null}, {"text", SendLine(ssProxodIn)}}},
            {"report ERS2", {{"event", "reader"}, {"status", "reader_failed_in"}, {"text", ReaderLine(rsReaderErrorIn)}}},
            {"report MODA", {{"event", "report"}, {"status", "mode_a"}, {"mode", "A"}, {"text", SendLine(ssModA)}}},
            {"report MOD1", {{"event", "report"}, {"status", "mode_1"}, {"mode", "1"}, {"text", SendLine(ssMod1)}}},
            {"report AKO1", {{"event", "report"}, {"status", "gate_1_open"}, {"mode", null}, {"text", SendLine(ssAKO1)}}},
            // The console logs nothing for a pulse; the record says so.
            {"report PUL1", {{"event", "report"}, {"status", "pulse_out"}, {"mode", null}, {"text", null}}},
            {"report V7.3", {{"event", "version"}, {"version", "7.3"}, {"text", VersionLine("7.3")}}},
            {"report NOD2", {{"event", "passage"}, {"status", "guard_passage_in_timed_out"},
                             {"text", OpenLine(osProxodDirectInNot)}}},
            {"card 1 123456 300 0 0102030405 sid=7",
             {{"event", "card"}, {"card_number", 1}, {"read", "out"}, {"card_id", 300}, {"card_hex", "0001E240"},
              {"session_id", 7}, {"card_status", 0}, {"mark_count", 1}, {"data_error", false},
              {"text", CardLine(1, card)}}},
            // The grant that --answer-cards sent is answered with the passage.
            {nullptr, {{"event", "passage"}, {"status", "card_passage_out"}, {"text", OpenLine(osProxodOutOk)}}},
        };
        for (const Row& row : rows)
            if (row.send) sim.type(QString::fromLatin1(row.send));
        QVERIFY2(QTest::qWaitFor([&] { return watch.records().size() >= from + rows.size(); }, kPatienceMs),
                 qPrintable(watch.text()));
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject o = watch.records().at(from + i);
            const QJsonObject& want = rows.at(i).fields;
            const QString shown = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            QVERIFY2(kStamp.match(o.value("time").toString()).hasMatch(), qPrintable(shown));
            QCOMPARE(o.value("port").toString(), sim.path());
            QCOMPARE(o.value("device").toString(), sim.path());
            for (auto it = want.begin(); it != want.end(); ++it)
                QVERIFY2(o.value(it.key()) == it.value(), qPrintable(it.key() + " in " + shown));
            QVERIFY2(o.size() == 3 + want.size(), qPrintable(shown));
        }
        QVERIFY(sim.waitForOutput("<- A15"));
        QCOMPARE(watch.interrupt().exitCode, int(ExitCode::Interrupted));
    }

    // Two ports: every record names its port; one port pulled and plugged in
    // again is said to be lost and back, the other goes on meanwhile, and the
    // port back is watched (and answered) on its new line. The ports are
    // watched under link names that the test points at the simulators'
    // lines, as udev points a jig's by-path names at whatever adapter is in
    // the socket.
    void twoPortsOnePulledAndBack() {
        QTemporaryDir dir;
        const QString unitA = dir.filePath("unit-a");
        const QString unitB = dir.filePath("unit-b");
        auto simA = std::make_unique<Sim>();
        Sim simB;
        QVERIFY(simA->start());
        QVERIFY(simB.start());
        QVERIFY(QFile::link(simA->path(), unitA));
        QVERIFY(QFile::link(simB.path(), unitB));

        JsonWatch watch;
        watch.start({"watch", "--json", "--answer-cards", "--port", unitA, "--port", unitB});
        QVERIFY2(watch.waitFor(Record(unitA, "report", "passage_in"), 0, [&] { simA->type("report PXD2"); }) >= 0,
                 qPrintable(watch.text()));
        QVERIFY2(watch.waitFor(Record(unitB, "reader", "reader_failed_in"), 0, [&] { simB.type("report ERS2"); }) >= 0,
                 qPrintable(watch.text()));

        // Pulled: the name goes and the simulator dies with its line.
        QVERIFY(QFile::remove(unitA));
        QVERIFY(simA->kill());
        const qsizetype lost = watch.waitFor(Record(unitA, "port_lost"));
        QVERIFY2(lost >= 0, qPrintable(watch.text()));
        QCOMPARE(watch.records().at(lost).value("text").toString(), PortLostLine(unitA));
        // The other port is watched all the while.
        QVERIFY2(watch.waitFor(Record(unitB, "report", "passage_out"), lost, [&] { simB.type("report PXD1"); }) >= 0,
                 qPrintable(watch.text()));

        // Plugged in again: a new simulator, its new line under the same name.
        simA = std::make_unique<Sim>();
        QVERIFY(simA->start());
        QVERIFY(QFile::link(simA->path(), unitA));
        const qsizetype back = watch.waitFor(Record(unitA, "port_back"), lost);
        QVERIFY2(back >= 0, qPrintable(watch.text()));
        QCOMPARE(watch.records().at(back).value("text").toString(), PortBackLine(unitA));
        // Reports of the new line arrive, and the grant goes out on it.
        simA->type("card 2 3735928559 65535 255 0A0B0C0D0E");
        QVERIFY2(watch.waitFor(Record(unitA, "passage", "card_passage_in"), back) >= 0, qPrintable(watch.text()));
        QVERIFY(simA->waitForOutput("<- A25"));
        QCOMPARE(simA->received(), QStringList{"A25"});

        const CliResult r = watch.interrupt();
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        // One loss and one return, of the pulled port only, in that order;
        // every line one object, stamped, naming one of the two ports.
        int lostA = 0, backA = 0, changesB = 0, cardsA = 0;
        for (const QJsonObject& o : watch.records()) {
            const QString shown = QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
            QVERIFY2(!o.isEmpty(), qPrintable(r.out));
            QVERIFY2(kStamp.match(o.value("time").toString()).hasMatch(), qPrintable(shown));
            const QString port = o.value("port").toString();
            QVERIFY2(port == unitA || port == unitB, qPrintable(shown));
            // The device the link leads to, not the link; a loss keeps the last one.
            const QString device = o.value("device").toString();
            QVERIFY2(device.startsWith("/dev/") && device != port, qPrintable(shown));
            const QString event = o.value("event").toString();
            if (port == unitA && event == "card") QCOMPARE(device, simA->path()); // the new line
            if (port == unitA && event == "port_lost") ++lostA;
            if (port == unitA && event == "port_back") QVERIFY2(lostA == ++backA, qPrintable(r.out));
            if (port == unitB && event.startsWith("port_")) ++changesB;
            // Each port numbers its own cards: the first card on A is 1.
            if (port == unitA && event == "card") QCOMPARE(o.value("card_number").toInt(), ++cardsA);
        }
        QCOMPARE(lostA, 1);
        QCOMPARE(backA, 1);
        QCOMPARE(changesB, 0);
        QCOMPARE(cardsA, 1);
    }

    // Two ports, a card store each: A takes "D1", a data frame with one mark
    // of session 42 and "O2"; B then runs a whole card dialogue without marks;
    // A's card report comes last and hands on A's mark, not B's none.
    void twoPortsKeepTheirOwnCards() {
        Sim simA;
        Sim simB;
        QVERIFY(simA.start());
        QVERIFY(simB.start());
        const QString a = simA.path();
        const QString b = simB.path();
        JsonWatch watch;
        watch.start({"watch", "--json", "--port", a, "--port", b});
        QVERIFY2(watch.waitFor(Record(a, "presence"), 0, [&] { simA.type("report NIKET"); }) >= 0,
                 qPrintable(watch.text()));
        QVERIFY2(watch.waitFor(Record(b, "presence"), 0, [&] { simB.type("report NIKET"); }) >= 0,
                 qPrintable(watch.text()));

        const QByteArray payload = QByteArray::fromHex("012A0102030405");
        const char crc = char(Crc8(reinterpret_cast<const std::uint8_t*>(payload.constData()), 7));
        // A passage report after the frames tells that they are in.
        simA.type("raw " + QString::fromLatin1((QByteArray("D1D2") + payload + crc + "O2PXD2").toHex()));
        qsizetype at = watch.waitFor(Record(a, "report", "passage_in"));
        QVERIFY2(at >= 0, qPrintable(watch.text()));
        simB.type("card 1 77 7 0");
        at = watch.waitFor(Record(b, "card"), at);
        QVERIFY2(at >= 0, qPrintable(watch.text()));
        QCOMPARE(watch.records().at(at).value("mark_count").toInt(), 0);
        const QByteArray report = "POS1" + QByteArray(16, '\0') + QByteArray::fromHex("0D0C0B0A");
        simA.type("raw " + QString::fromLatin1(report.toHex()));
        at = watch.waitFor(Record(a, "card"), at);
        QVERIFY2(at >= 0, qPrintable(watch.text()));
        const QJsonObject card = watch.records().at(at);
        QCOMPARE(card.value("mark_count").toInt(), 1);
        QCOMPARE(card.value("session_id").toInt(), 42);
        watch.interrupt();
    }

    // Plain lines with several ports: the stamp, the port in brackets, the
    // console's line; the loss said in its words.
    void plainLinesNameTheirPort() {
        QTemporaryDir dir;
        const QString unitA = dir.filePath("unit-a");
        const QString unitB = dir.filePath("unit-b");
        LinkedSim a;
        LinkedSim b;
        QVERIFY(a.start(unitA));
        QVERIFY(b.start(unitB));
        Cli watch;
        watch.start({"watch", "--port", unitA, "--port", unitB});
        const QString fromA = QStringLiteral("[%1] %2\n").arg(unitA, SendLine(ssProxodIn));
        const QString fromB = QStringLiteral("[%1] %2\n").arg(unitB, ReaderLine(rsReaderErrorOut));
        QVERIFY(QTest::qWaitFor([&] { a.type("report PXD2"); return watch.waitForOut(fromA, 300); }, kPatienceMs));
        QVERIFY(QTest::qWaitFor([&] { b.type("report ERS1"); return watch.waitForOut(fromB, 300); }, kPatienceMs));
        b.type("quit"); // pulled: its name goes, then its line
        const QString lostB = QStringLiteral("[%1] %2\n").arg(unitB, PortLostLine(unitB));
        QVERIFY(watch.waitForOut(lostB));
        watch.interrupt();
        const CliResult r = watch.finish(kPatienceMs);
        QVERIFY2(r.exitCode == int(ExitCode::Interrupted), qPrintable(r.describe()));
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const qsizetype blank = line.indexOf(' ');
            QVERIFY2(kStamp.match(line.left(blank)).hasMatch(), qPrintable(line));
            const QString rest = line.mid(blank + 1);
            QVERIFY2(rest.startsWith("[" + unitA + "] ") || rest.startsWith("[" + unitB + "] "), qPrintable(line));
        }
    }

    // A port that does not open at the start ends the watch at once (3),
    // with the reason, and in JSON one record that says which and why;
    // nothing is left open.
    void portMissingAtTheStart() {
        Sim sim;
        QVERIFY(sim.start());
        const QString missing = QStringLiteral("/dev/ttyNOSUCH");
        const CliResult r = RunCli({"watch", "--json", "--port", sim.path(), "--port", missing});
        QVERIFY2(r.exitCode == int(ExitCode::PortOpen), qPrintable(r.describe()));
        QVERIFY2(r.err.startsWith("Не могу открыть порт!\n"), qPrintable(r.describe()));
        QCOMPARE(r.out.count('\n'), 1);
        const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
        QCOMPARE(o.value("port").toString(), missing);
        QCOMPARE(o.value("event").toString(), QStringLiteral("open_failed"));
        QCOMPARE(o.value("result").toString(), QStringLiteral("port_missing"));
        QCOMPARE(o.value("exit_code").toInt(), int(ExitCode::PortOpen));
        QVERIFY2(r.err.contains(o.value("reason").toString()), qPrintable(r.describe()));
        QVERIFY(kStamp.match(o.value("time").toString()).hasMatch());
        // The first port was let go.
        QCOMPARE(RunCli({"poll", "--port", sim.path()}).exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(CliWatchTest)
#include "tst_cli_watch.moc"
