// The trace's event kinds: each kind a writer puts into a trace file is read
// back as that kind, by the reader's rules and by the viewer's, and the words
// of traces written before still read as their kinds.
#include "byte_trace.h"
#include "comport_error.h"
#include "port_trace.h"
#include "trace_events.h"
#include "trace_reader.h"
#include "trace_record.h"
#include "trace_timeline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <set>
#include <vector>

Q_DECLARE_METATYPE(TraceEventKind)

namespace {
std::vector<TraceRecord> readEvents(const QString& path) {
    std::vector<TraceRecord> events;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return events;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const auto r = ParseTraceRecord(line.toStdString());
        if (r && r->direction == TraceDirection::Event) events.push_back(*r);
    }
    return events;
}
} // namespace

class TraceEventsTest : public QObject {
    Q_OBJECT

private slots:
    // Each writer of the product, into a real trace file; every kind appears,
    // and each record reads back as the kind its writer meant.
    void everyKindWrittenIsReadBackAsThatKind() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kinds.trace"));
        QString error;
        QVERIFY2(StartByteTrace(path, &error), qPrintable(error));
        const QString port = QStringLiteral("COM3");
        const EComPort busy("Unable to open com port (win error code: 16)", 16, EComPort::Reason::Busy);
        const EComPort io("write failed", 5, EComPort::Reason::Io);
        TraceLineOpened(port, QStringLiteral("9600 baud, 8N1, no flow control, DTR and RTS off"));
        TraceWriteFailed(port, io, true);
        TraceWriteFailed(port, io, false);
        TraceEvent(port, TraceEventKind::Lost);
        TraceEvent(port, TraceEventKind::HandedToLoader);
        TraceEvent(port, TraceEventKind::HandedToLink);
        TraceLineClosed(port);
        TraceOpenFailed(port, busy);
        TraceKeyWriteRefused(port);
        for (const TraceEventKind kind : kTraceEventKinds) TraceEvent(port, kind, QStringLiteral("detail"));
        TraceEvent(port, QStringLiteral("a note of no kind"));
        StopByteTrace();

        const std::vector<TraceEventKind> written{
            TraceEventKind::TraceStarted, TraceEventKind::Opened,      TraceEventKind::WriteTimeout,
            TraceEventKind::WriteFailed,  TraceEventKind::Lost,        TraceEventKind::HandedToLoader,
            TraceEventKind::HandedToLink, TraceEventKind::Closed,      TraceEventKind::OpenFailed,
            TraceEventKind::KeyWriteRefused,
        };
        std::vector<TraceEventKind> expected = written;
        expected.insert(expected.end(), std::begin(kTraceEventKinds), std::end(kTraceEventKinds));
        expected.push_back(TraceEventKind::Other);

        const std::vector<TraceRecord> events = readEvents(path);
        QCOMPARE(events.size(), expected.size());
        std::set<TraceEventKind> seen;
        for (std::size_t i = 0; i < events.size(); ++i) {
            const std::string& words = events[i].event;
            QCOMPARE(TraceEventKindOf(words), expected[i]);
            QCOMPARE(TraceTimeline::ClassifyEvent(words), expected[i]);
            // A run begins only with the program's own record, on no port.
            QCOMPARE(IsTraceStart(events[i]), expected[i] == TraceEventKind::TraceStarted && events[i].port.empty());
            if (i < written.size()) seen.insert(expected[i]);
        }
        // The product's own writers alone write every kind there is.
        QCOMPARE(seen.size(), std::size(kTraceEventKinds));
        // The failures keep their reasons after the kind's words.
        QCOMPARE(events[2].event, std::string("write time-out, input/output error: write failed"));
        QCOMPARE(events[8].event, std::string("open failed, busy: Unable to open com port (win error code: 16)"));
        QCOMPARE(events[9].event, std::string("key write refused: the line is not encrypted"));
    }

    // Words as traces written before hold them: the format on disk.
    void wordsOnDiskReadAsTheirKind_data() {
        QTest::addColumn<QString>("words");
        QTest::addColumn<TraceEventKind>("kind");
        const auto row = [](const char* words, TraceEventKind kind) { QTest::newRow(words) << QString::fromUtf8(words) << kind; };
        row("trace started 2026-12-17T06:53:11.123+03:00 by turnstile-console (process 42)", TraceEventKind::TraceStarted);
        row("opened 9600 baud, 8N1, no flow control, DTR and RTS off", TraceEventKind::Opened);
        row("open failed, no such device: Unable to open com port (win error code: 2)", TraceEventKind::OpenFailed);
        row("closed", TraceEventKind::Closed);
        row("line lost", TraceEventKind::Lost);
        row("write time-out, other: the line takes no output", TraceEventKind::WriteTimeout);
        row("write failed, input/output error: gone", TraceEventKind::WriteFailed);
        row("line handed to the loader", TraceEventKind::HandedToLoader);
        row("line handed back to the link", TraceEventKind::HandedToLink);
        // Written as a note of no kind before it had one.
        row("key write refused: the line is not encrypted", TraceEventKind::KeyWriteRefused);
        // Words that only begin like a kind's are no such event.
        row("openedness", TraceEventKind::Other);
        row("closed-circuit", TraceEventKind::Other);
        row("line", TraceEventKind::Other);
        row("key write refused by the operator", TraceEventKind::Other);
        row("program ended", TraceEventKind::Other);
        row("session file /tmp/2026-12-17_06-53-11.123.log", TraceEventKind::Other);
        row("", TraceEventKind::Other);
    }
    void wordsOnDiskReadAsTheirKind() {
        QFETCH(QString, words);
        QFETCH(TraceEventKind, kind);
        QCOMPARE(TraceEventKindOf(words.toStdString()), kind);
        QCOMPARE(TraceTimeline::ClassifyEvent(words.toStdString()), kind);
        if (kind != TraceEventKind::Other)
            QCOMPARE(TraceEventKindOf(TraceEventText(kind, "x")), kind);
    }
};

QTEST_GUILESS_MAIN(TraceEventsTest)
#include "tst_trace_events.moc"
