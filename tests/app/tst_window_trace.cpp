// The byte trace of a whole session of the real window against turnstile-sim,
// checked record by record; the session file of that visit, checked record
// kind by record kind; the same session played back from that trace by
// turnstile-sim --replay into a second window, which must log the same lines;
// and the key in none of the files the program writes.
#include "sim_test_support.h"
#include "sim_process.h"
#include "text_file.h"
#include "window_fixture.h"

#include "byte_trace.h"
#include "evidence_files.h"
#include "key_block.h"
#include "loader_texts.h"
#include "run_evidence.h"
#include "trace_record.h"

#include <QCryptographicHash>
#include <QDir>

#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {
constexpr int kPatienceMs = 10'000;
// The loader watchdog is 2000 ms; this leaves room around it.
constexpr int kWatchdogPatienceMs = 2000 + kPatienceMs;
const QString kDemoDir = QStringLiteral(DEMO_DIR);
const QString kFinished = QStringLiteral("Loading is finished!!!!");
const QString kDemoKey = QStringLiteral("A0A1A2A3A4A5"); // the key demo.key holds
const QString kMode1 = QStringLiteral("MOD1 Турникет c E-marine TX и интерфейс WIEGAND");
const QString kMissingImage = QStringLiteral("C:\\proga.txt");

bool waitForLog(WindowFixture& fx, const QString& line, qsizetype from = 0, int timeoutMs = kPatienceMs) {
    return QTest::qWaitFor([&] { return fx.form->LogLines().mid(from).contains(line); }, timeoutMs);
}

QString logText(WindowFixture& fx) {
    return QStringLiteral("log:\n") + fx.form->LogLines().join('\n');
}

// What the test does as the operator, the same in the first run and in the
// replay. `controller` is told when the controller must act unasked (present
// the card, drop the line); the replay does that by itself.
void runSession(WindowFixture& fx, const QString& port, const std::function<void(const QString&)>& controller) {
    TForm1& f = *fx.form;
    fx.form->ComboBox1->setEditText(port);
    f.Button2->click();
    QVERIFY(fx.messages.isEmpty());
    f.Button13->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Турникет присутствует :)")), qPrintable(logText(fx)));
    f.Button12->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Версия турникета: 1.0")), qPrintable(logText(fx)));
    f.Button17->click();
    QVERIFY2(waitForLog(fx, kMode1), qPrintable(logText(fx)));
    f.Button3->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Осуществлен проход на ВХОД")), qPrintable(logText(fx)));

    controller(QStringLiteral("card 1 123456 300 0 0102030405 sid=7"));
    QVERIFY2(waitForLog(fx, QStringLiteral("Был проход на ВыХОД по карте!")), qPrintable(logText(fx)));

    fx.keyFile = kDemoDir + QStringLiteral("/demo.key");
    f.Button14->click();
    QVERIFY(fx.messages.isEmpty());
    f.Button9->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Ключ записан")), qPrintable(logText(fx)));

    // The image field's first text names a file that is not there: refused
    // with a box, nothing on the line; the attempt ends with the watchdog.
    QCOMPARE(f.Edit2->text(), kMissingImage);
    f.Button16->click();
    QCOMPARE(fx.messages.size(), 1);
    QCOMPARE(fx.messages[0].text, QString::fromUtf8(ImageReadMessage(ImageReadResult::CannotRead)));
    fx.messages.clear();
    QVERIFY(QTest::qWaitFor([&] { return f.Button16->isEnabled(); }, kWatchdogPatienceMs));

    fx.firmwareFile = kDemoDir + QStringLiteral("/firmware-8.txt");
    f.Button15->click();
    f.Button16->click();
    QVERIFY2(waitForLog(fx, kFinished, 0, kWatchdogPatienceMs), qPrintable(logText(fx)));
    QVERIFY(QTest::qWaitFor([&] { return f.Turniket1->Connected(); }, kWatchdogPatienceMs));
    const qsizetype mark = f.LogLines().size();
    f.Button13->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Турникет присутствует :)"), mark), qPrintable(logText(fx)));

    controller(QStringLiteral("drop"));
    QVERIFY2(waitForLog(fx, QStringLiteral("Порт %1 отключен").arg(port), mark), qPrintable(logText(fx)));
    QVERIFY(fx.messages.isEmpty());
    QVERIFY(fx.errors.isEmpty());
}

// The trace as "direction<TAB>text" per record, the port checked and the
// time left out: data records as their ASCII, joined where the line split one
// transfer into several reads or writes; events as their words. The masked
// key shows as "*" in the ASCII and the record's note is kept.
QStringList shapeOf(const QString& tracePath, const QString& port, QString* problem) {
    QStringList out;
    QString previousDirection;
    double previousMs = -1;
    const QList<QByteArray> lines = ReadBytes(tracePath).split('\n');
    for (const QByteArray& line : lines) {
        if (line.isEmpty()) continue;
        const auto r = ParseTraceRecord(line.toStdString());
        if (!r) {
            *problem = QStringLiteral("not a record: ") + QString::fromUtf8(line);
            return {};
        }
        if (r->ms < previousMs) *problem = QStringLiteral("time goes back: ") + QString::fromUtf8(line);
        previousMs = r->ms;
        if (r->port.empty()) continue; // the program's own "trace started"
        if (QString::fromStdString(r->port) != port) *problem = QStringLiteral("other port: ") + QString::fromUtf8(line);
        if (r->direction == TraceDirection::Event) {
            out << QStringLiteral("--\t") + QString::fromStdString(r->event);
            previousDirection.clear();
            continue;
        }
        const QString direction = r->direction == TraceDirection::Sent ? QStringLiteral(">>") : QStringLiteral("<<");
        const QList<QByteArray> fields = line.split('\t');
        QString ascii = QString::fromLatin1(fields[4]);
        if (r->HasMask()) ascii += QStringLiteral(" (key masked)");
        if (direction == previousDirection && !r->HasMask() && !out.last().endsWith(QStringLiteral("(key masked)")))
            out.last() += ascii;
        else
            out << direction + QLatin1Char('\t') + ascii;
        previousDirection = direction;
    }
    return out;
}

QString asciiOf(const QByteArray& bytes) {
    QString out;
    for (const char c : bytes) out += (c >= 0x20 && c < 0x7F) ? QLatin1Char(c) : QLatin1Char('.');
    return out;
}

QString exactly(const QString& direction, const QByteArray& bytes) {
    return QLatin1Char('^') + QRegularExpression::escape(direction + QLatin1Char('\t') + asciiOf(bytes)) +
           QLatin1Char('$');
}

QString event(const QString& words) {
    return QLatin1Char('^') + QRegularExpression::escape(QStringLiteral("--\t") + words) + QLatin1Char('$');
}

// The whole session as the trace must hold it, a pattern per record.
QStringList expectedShape() {
    const QString opened = event(QStringLiteral("opened 9600 baud, 8N1, no flow control, DTR and RTS off"));
    QStringList e = {
        opened,
        exactly(">>", "TUR"), exactly("<<", "NIKET"),
        exactly(">>", "AVR"), exactly("<<", "V1.0"),
        exactly(">>", "ARM"), exactly("<<", "MOD1"),
        exactly(">>", "A20"),
        // The passage, then the card's frames with its report from reader 1;
        // the frames' bytes are the simulator's.
        QStringLiteral("^<<\\tPXD2D1D2.*O2POS1.{20}$"),
        exactly(">>", "A15"), exactly("<<", "OPE1"),
        exactly(">>", QByteArray("\x41\x11\x40KM", 5)),
        QStringLiteral("^>>\\t\\*{12} \\(key masked\\)$"),
        exactly("<<", "OKOK1OKOK2"),
        event(QStringLiteral("closed")), event(QStringLiteral("line handed to the loader")), opened,
        exactly(">>", "ASP"), exactly("<<", "SPM"),
    };
    const QList<QByteArray> lines = ReadBytes(kDemoDir + QStringLiteral("/firmware-8.txt")).split('\n');
    int blocks = 0;
    for (const QByteArray& hex : lines) {
        const ByteString line = S(QByteArray::fromHex(hex.trimmed()));
        if (line.size() != 268) continue;
        ++blocks;
        e << exactly(">>", HeadMessage(line)) << exactly("<<", "OK")
          << exactly(">>", CheckMessage(line) + DataMessage(line)) << exactly("<<", "OW");
    }
    if (blocks != 8) return {QStringLiteral("the demo image has %1 blocks, not 8").arg(blocks)};
    e << exactly(">>", "SPE") << exactly("<<", "APL")
      << event(QStringLiteral("closed")) << event(QStringLiteral("line handed back to the link")) << opened
      << exactly(">>", "TUR") << exactly("<<", "NIKET")
      << event(QStringLiteral("line lost")) << event(QStringLiteral("closed"));
    return e;
}

void verifyShape(const QStringList& shape, const QStringList& expected) {
    for (qsizetype i = 0; i < std::max(shape.size(), expected.size()); ++i) {
        const QString got = shape.value(i, QStringLiteral("(no record)"));
        const QString want = expected.value(i, QStringLiteral("(no record)"));
        QVERIFY2(QRegularExpression(want).match(got).hasMatch(),
                 qPrintable(QStringLiteral("record %1:\n  got      %2\n  expected %3\ntrace:\n%4")
                                .arg(i + 1).arg(got.left(200), want.left(200), shape.join('\n').left(4000))));
    }
}

// The session file's records after its marker line, as kind and text; a
// line without a time stamp with its UTC offset, or without a kind, is a
// problem.
struct SessionRecords {
    QList<QPair<QString, QString>> all;
    QString problem;
    QStringList texts(const QStringList& kinds) const {
        QStringList out;
        for (const auto& [kind, text] : all)
            if (kinds.contains(kind)) out << text;
        return out;
    }
    QString dump() const {
        QStringList out;
        for (const auto& [kind, text] : all) out << kind + QLatin1Char(' ') + text;
        return out.join('\n');
    }
};

SessionRecords readSessionFile(const QString& path) {
    SessionRecords r;
    const QStringList lines = QString::fromUtf8(ReadBytes(path)).split('\n', Qt::SkipEmptyParts);
    if (lines.value(0) != kSessionFileMarker) r.problem = QStringLiteral("no marker line");
    static const QRegularExpression stamped(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d ([a-z]+) (.*)$"));
    for (const QString& line : lines.mid(1)) {
        const auto m = stamped.match(line);
        if (!m.hasMatch()) r.problem = QStringLiteral("not a record: ") + line;
        else r.all.append({m.captured(1), m.captured(2)});
    }
    return r;
}

QString sha256Of(const QString& path) {
    return QString::fromLatin1(QCryptographicHash::hash(ReadBytes(path), QCryptographicHash::Sha256).toHex());
}

// What the visit of runSession leaves in the session file beside the pane's
// lines, kind by kind.
void verifyVisitRecords(const SessionRecords& records, const QString& link, const QString& trace) {
    const QString dump = QStringLiteral("session file:\n") + records.dump();
    const QString port = QLatin1Char('"') + link + QLatin1Char('"');
    const QString keyFile = kDemoDir + QStringLiteral("/demo.key");
    const QString image = kDemoDir + QStringLiteral("/firmware-8.txt");

    const QStringList program = records.texts({"program"});
    QVERIFY2(program.size() == 8, qPrintable(dump));
    QVERIFY2(program[0].startsWith(QStringLiteral("turnstile-console ")) && program[0].contains(QStringLiteral("(process ")),
             qPrintable(dump));
    // What the run was, as the trace has it.
    QVERIFY2(program[1].startsWith(QStringLiteral("system ")) && program[1].contains(QStringLiteral("; Qt ")), qPrintable(dump));
    QVERIFY2(program[2].startsWith(QStringLiteral("host ")), qPrintable(dump));
    QCOMPARE(program[3], QStringLiteral("command line ") + QCoreApplication::arguments().join(' '));
    QCOMPARE(program[4], QStringLiteral("working folder ") + QDir::currentPath());
    QCOMPARE(program[5], QStringLiteral("key settings: \"%1/turnstile-console.ini\"").arg(kDemoDir));
    QCOMPARE(program[6], QStringLiteral("byte trace: \"%1\"").arg(trace));
    // The run's end, the file's last record.
    QCOMPARE(program[7], QStringLiteral("program ended"));
    QCOMPARE(records.all.last(), (QPair<QString, QString>{"program", "program ended"}));

    // The link's port, handed to the loader and back, then pulled.
    QCOMPARE(records.texts({"port"}),
             (QStringList{"opened " + port, "closed " + port, "opened " + port, "closed " + port, "opened " + port,
                          "closed " + port, "lost " + port + " (the device went away)"}));

    QCOMPARE(records.texts({"operator"}),
             (QStringList{"pressed Button2 \"Выбрать\"",
                          "pressed Button13 \"Опросить турникет\"", "sent TUR",
                          "pressed Button12 \"Узнать версию\"", "sent AVR",
                          "pressed Button17 \"Проверить режим\"", "sent ARM",
                          "pressed Button3 \"Одиночный вход\"", "sent A20",
                          "pressed Button14 \"Загрузить ключ\"",
                          "pressed Button9 \"Прошить ключи\"", "sent hex 41 11 40", "sent KM", "key written, 12 bytes masked",
                          "pressed Button16 \"Прошить\"",
                          "pressed Button15 \"Выбрать\"", "chose the image \"" + image + "\"",
                          "pressed Button16 \"Прошить\"",
                          "pressed Button13 \"Опросить турникет\"", "sent TUR"}));

    QCOMPARE(records.texts({"file"}),
             (QStringList{"key file \"" + keyFile + "\" read, sha256 " + sha256Of(keyFile),
                          "image \"" + kMissingImage + "\" refused: " +
                              QString::fromUtf8(ImageReadMessage(ImageReadResult::CannotRead)),
                          "image \"" + image + "\", 8 blocks, sha256 " + sha256Of(image)}));
    QCOMPARE(records.texts({"box"}), QStringList{QString::fromUtf8(ImageReadMessage(ImageReadResult::CannotRead))});
    QCOMPARE(records.texts({"loader"}),
             (QStringList{"loading ended: not started, image_refused",
                          "loading started: image \"" + image + "\", port " + port + ", 8 blocks",
                          "loading ended: ok, 8 of 8 blocks confirmed"}));
}

void verifyNoKeyIn(const QString& what, const QByteArray& text) {
    const KeyBlockResult block = BuildKeyBlock(kDemoKey.toStdString());
    QVERIFY(block.status == KeyBlockStatus::Ok);
    const QByteArray blockBytes(reinterpret_cast<const char*>(block.block.data()), 12);
    for (const QByteArray& secret :
         {kDemoKey.toLatin1(), kDemoKey.toLower().toLatin1(), QByteArray("A0 A1 A2 A3 A4 A5"),
          blockBytes, blockBytes.toHex().toUpper(), blockBytes.toHex(' ').toUpper(), blockBytes.left(4)})
        QVERIFY2(!text.contains(secret), qPrintable(what + QStringLiteral(" holds ") + QString::fromLatin1(secret.toHex(' '))));
}
} // namespace

class WindowTraceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("TURNSTILE_CONSOLE_SETTINGS",
                QFile::encodeName(kDemoDir + QStringLiteral("/turnstile-console.ini")));
        QVERIFY(dir.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
    }
    void cleanup() { StopByteTrace(); }

    void traceOfAWholeSession() {
        const QString link = dir.filePath(QStringLiteral("line"));
        const QString folder = SessionLog::DefaultFolder();
        const QDateTime start = QDateTime::currentDateTime();
        QString error, warning;
        // As the program starts them: its own trace, beside the session file.
        QVERIFY2(StartTraceForRun(TraceChoice{}, folder, start, true, &error, &warning), qPrintable(error + warning));
        DescribeRunInTrace(QCoreApplication::arguments());
        const QString trace = ByteTraceFile();
        QCOMPARE(trace, QDir(folder).filePath(RunTraceFileName(start)));
        {
            SimProcess sim;
            QVERIFY(sim.start({"--link", link, "--passage-delay", "0"}));
            WindowFixture fx;
            QVERIFY(StartRunSessionFile(*fx.form, folder, start));
            runSession(fx, link, [&](const QString& command) { sim.type(command); });
            if (QTest::currentTestFailed()) return;
            firstRunLog = fx.form->LogLines();
            sessionFile = fx.form->MemoLog->Session().FilePath();
            fx.logSaveFile = dir.filePath(QStringLiteral("saved.txt"));
            std::unique_ptr<QMenu> menu(fx.form->MemoLog->CreateContextMenu({}));
            menu->actions().last()->trigger();
            // As the program's main ends a run the window closed.
            EndRunEvidence(*fx.form);
        }
        StopByteTrace();

        QString problem;
        const QStringList shape = shapeOf(trace, link, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        verifyShape(shape, expectedShape());
        // The key record as it stands in the file: masked in hex and ASCII.
        const QByteArray text = ReadBytes(trace);
        QVERIFY(text.contains(link.toUtf8() + "\t>>\t** ** ** ** ** ** ** ** ** ** ** **\t************\tkey masked\n"));

        verifyNoKeyIn(QStringLiteral("the trace"), text);
        verifyNoKeyIn(QStringLiteral("the session file"), ReadBytes(sessionFile));
        verifyNoKeyIn(QStringLiteral("the saved log"), ReadBytes(dir.filePath(QStringLiteral("saved.txt"))));
        QCOMPARE(QString::fromUtf8(ReadBytes(dir.filePath(QStringLiteral("saved.txt")))),
                 firstRunLog.join('\n') + QLatin1Char('\n'));
        // The session file holds every pane line, as the report and pane
        // records, in their order.
        const SessionRecords records = readSessionFile(sessionFile);
        QVERIFY2(records.problem.isEmpty(), qPrintable(records.problem));
        QCOMPARE(records.texts(QStringList{"report", "pane"}), firstRunLog);
        verifyVisitRecords(records, link, trace);
        // Each file names the other in its first records.
        QVERIFY2(text.contains("\t\t--\tsession file " + sessionFile.toUtf8() + "\n"), text.left(400).constData());
        QCOMPARE(records.texts(QStringList{"program"}).value(6), QStringLiteral("byte trace: \"%1\"").arg(trace));
        // What the run was, after the records that name the session file;
        // the replay below reads past them.
        QVERIFY2(text.contains("\t\t--\tcommand line " + QCoreApplication::arguments().join(' ').toUtf8() + "\n"),
                 text.left(1000).constData());
        // The trace's last record: the run ended, not cut off.
        QVERIFY2(text.endsWith("\t\t--\tprogram ended\n"), text.right(400).constData());
        traceFile = trace;
    }

    // The trace played back by the simulator, into a second run of the window
    // driven the same way: the same log lines, and no difference told.
    void replayGivesTheSameLog() {
        if (traceFile.isEmpty()) QSKIP("needs the trace of traceOfAWholeSession");
        const QString link = dir.filePath(QStringLiteral("line"));
        SimProcess sim;
        QVERIFY(sim.start({"--link", link, "--replay", traceFile}));
        QVERIFY(sim.waitForOutput(QStringLiteral("turnstile-sim: replaying ")));
        WindowFixture fx;
        runSession(fx, link, [](const QString&) {});
        if (QTest::currentTestFailed()) return;
        QCOMPARE(fx.form->LogLines(), firstRunLog);
        QVERIFY2(sim.waitForOutput(QStringLiteral("replay: finished; ")), qPrintable(sim.transcript().join('\n')));
        const QString summary = sim.transcript().filter(QStringLiteral("replay: finished; ")).value(0);
        QVERIFY2(summary.endsWith(QStringLiteral("0 differ, 0 more than the trace; the program sent what the trace holds")),
                 qPrintable(summary));
        QCOMPARE(sim.transcript().filter(QStringLiteral("differs")), QStringList());
        // The simulator shows the key it received masked too.
        verifyNoKeyIn(QStringLiteral("the simulator's output"), sim.transcript().join('\n').toUtf8());
    }

    // SIGTERM while a loading runs: the run ends as main ends it on a
    // signal. The loading is broken off and its line handed back to the
    // link, the link's port closed, and only then the end record, last in
    // both files.
    void signalEndsARunThatIsLoading() {
        const QString link = dir.filePath(QStringLiteral("loading-line"));
        const QString folder = dir.filePath(QStringLiteral("signal-state"));
        const QDateTime start = QDateTime::currentDateTime();
        QString error, warning;
        QVERIFY2(StartTraceForRun(TraceChoice{}, folder, start, true, &error, &warning), qPrintable(error + warning));
        const QString trace = ByteTraceFile();
        QString session;
        {
            SimProcess sim;
            QVERIFY(sim.start({"--link", link, "--program-delay", "400"}));
            WindowFixture fx;
            QVERIFY(StartRunSessionFile(*fx.form, folder, start));
            session = fx.form->MemoLog->Session().FilePath();
            fx.form->ComboBox1->setEditText(link);
            fx.form->Button2->click();
            fx.firmwareFile = kDemoDir + QStringLiteral("/firmware-8.txt");
            fx.form->Button15->click();
            fx.form->Button16->click();
            QVERIFY2(QTest::qWaitFor([&] { return ReadBytes(trace).contains("\t<<\t4F 57\tOW\n"); }, kPatienceMs),
                     ReadBytes(trace).right(600).constData());
            EndRunEvidence(*fx.form, QStringLiteral("SIGTERM"));
            QVERIFY(fx.messages.isEmpty());
        }
        QStringList events;
        for (const QByteArray& line : ReadBytes(trace).split('\n')) {
            const auto r = ParseTraceRecord(line.toStdString());
            if (r && r->direction == TraceDirection::Event) events << QString::fromStdString(r->event);
        }
        QVERIFY2(events.size() >= 4, qPrintable(events.join('\n')));
        QCOMPARE(events.mid(events.size() - 4),
                 (QStringList{"line handed back to the link", "opened 9600 baud, 8N1, no flow control, DTR and RTS off",
                              "closed", "program ended (signal SIGTERM)"}));
        const SessionRecords records = readSessionFile(session);
        QVERIFY2(records.problem.isEmpty(), qPrintable(records.problem));
        QCOMPARE(records.all.last(), (QPair<QString, QString>{"program", "program ended (signal SIGTERM)"}));
        QVERIFY2(records.texts({"loader"}).last().startsWith(QStringLiteral("loading ended: ")), qPrintable(records.dump()));
        QCOMPARE(records.texts({"port"}).last(), QStringLiteral("closed \"%1\"").arg(link));
    }

private:
    QTemporaryDir dir;
    QStringList firstRunLog;
    QString sessionFile;
    QString traceFile;
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowTraceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_trace.moc"
