// The byte trace of a whole session of the real window against turnstile-sim,
// checked record by record; the same session played back from that trace by
// turnstile-sim --replay into a second window, which must log the same lines;
// and the key in none of the files the program writes.
#include "sim_test_support.h"
#include "sim_process.h"
#include "text_file.h"
#include "window_fixture.h"

#include "byte_trace.h"
#include "key_block.h"
#include "trace_record.h"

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
    f.Button3->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Осуществлен проход на ВХОД")), qPrintable(logText(fx)));

    controller(QStringLiteral("card 1 123456 300 0 0102030405 sid=7"));
    QVERIFY2(waitForLog(fx, QStringLiteral("Был проход на ВыХОД по карте!")), qPrintable(logText(fx)));

    fx.keyFile = kDemoDir + QStringLiteral("/demo.key");
    f.Button14->click();
    QVERIFY(fx.messages.isEmpty());
    f.Button9->click();
    QVERIFY2(waitForLog(fx, QStringLiteral("Ключ записан")), qPrintable(logText(fx)));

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
        const QString trace = dir.filePath(QStringLiteral("session.trace"));
        const QString link = dir.filePath(QStringLiteral("line"));
        QString error;
        QVERIFY2(StartByteTrace(trace, &error), qPrintable(error));
        {
            SimProcess sim;
            QVERIFY(sim.start({"--link", link, "--passage-delay", "0"}));
            WindowFixture fx;
            QVERIFY(fx.form->MemoLog->StartSessionFile(SessionLog::DefaultFolder()));
            runSession(fx, link, [&](const QString& command) { sim.type(command); });
            if (QTest::currentTestFailed()) return;
            firstRunLog = fx.form->LogLines();
            sessionFile = fx.form->MemoLog->Session().FilePath();
            fx.logSaveFile = dir.filePath(QStringLiteral("saved.txt"));
            std::unique_ptr<QMenu> menu(fx.form->MemoLog->CreateContextMenu({}));
            menu->actions().last()->trigger();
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
        QCOMPARE(ReadBytes(sessionFile).count('\n'), firstRunLog.size() + 1); // and the marker line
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
