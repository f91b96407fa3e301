// The window's own trace file per run: its name, its first record, its bound
// with the closing record, the removal of the oldest runs (only files of
// ours), and the switch in the environment.
#include "file_size_limit.h"
#include "byte_trace.h"
#include "evidence_files.h"
#include "output_file.h"
#include "trace_reader.h"
#include "trace_record.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
const QDateTime kStart(QDate(2026, 12, 17), QTime(6, 53, 11, 123));

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A trace file as an earlier run left it: its first record, then filler up
// to size bytes.
void makeTrace(const QString& path, qint64 size, const QByteArray& first =
               "0.101\t\t--\ttrace started 2026-12-01T10:00:00.000+03:00 by turnstile-console (process 7)\n") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QByteArray text = first;
    while (text.size() < size) text += "1.000\tCOM1\t>>\t54 55 52\tTUR\n";
    QVERIFY(f.write(text.left(size)) == size);
}

QString runName(int daysBefore) {
    return RunTraceFileName(kStart.addDays(-daysBefore));
}

} // namespace

class TestRunTrace : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { StopByteTrace(); }

    void namedLikeTheSessionFileAndStartedWithItsOffset() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("state/turnstile-console"));
        QString error;
        QVERIFY2(StartRunTrace(folder, kStart, &error), qPrintable(error));
        QCOMPARE(ByteTraceFile(), folder + QStringLiteral("/2026-12-17_06-53-11.123.trace"));
        TraceNameSessionFile(folder + QStringLiteral("/2026-12-17_06-53-11.123.log"));
        StopByteTrace();
        const QList<QByteArray> lines = readAll(folder + QStringLiteral("/2026-12-17_06-53-11.123.trace")).split('\n');
        QVERIFY2(QRegularExpression(QStringLiteral(
                     "^\\d+\\.\\d{3}\\t\\t--\\ttrace started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d by "))
                     .match(QString::fromUtf8(lines.value(0)))
                     .hasMatch(),
                 lines.value(0).constData());
        // The second record names the session file, in the record syntax
        // every reader of traces takes.
        const auto second = ParseTraceRecord(lines.value(1).toStdString());
        QVERIFY2(second, lines.value(1).constData());
        QCOMPARE(second->direction, TraceDirection::Event);
        QCOMPARE(second->port, std::string());
        QCOMPARE(QString::fromStdString(second->event),
                 QStringLiteral("session file ") + folder + QStringLiteral("/2026-12-17_06-53-11.123.log"));
    }

    // Reached, the bound ends the run's file with one record that says so;
    // what follows is not written, and the file stays a readable trace.
    void runFileStopsAtItsBound() {
        QTemporaryDir dir;
        QString error;
        QVERIFY(StartRunTrace(dir.path(), kStart, &error, {.runBytes = 1000, .allBytes = 100'000}));
        const QString path = ByteTraceFile();
        for (int i = 0; i < 100; ++i) TraceEvent(QStringLiteral("COM1"), QStringLiteral("event %1").arg(i));
        const QByteArray text = readAll(path);
        QVERIFY2(text.size() <= 1000, qPrintable(QString::number(text.size())));
        QVERIFY(text.contains("COM1\t--\tevent 0\n"));
        QVERIFY(!text.contains("event 99"));
        QCOMPARE(text.count("trace stopped"), 1);
        QVERIFY2(text.endsWith("\t\t--\ttrace stopped: this run's limit of 1000 bytes is reached\n"),
                 text.right(100).constData());
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("later"));
        QCOMPARE(readAll(path), text);

        TraceReader reader;
        QVERIFY(ReadTraceFile(path.toStdString(), reader));
        QVERIFY(!reader.Failed());
        QCOMPARE(reader.Runs().size(), std::size_t(1));
    }

    // At start the oldest of our trace files go until they and this run's
    // bound fit in the whole bound; the newest stay. allBytes 10000 with a
    // run of 4000 leaves 6000 for the older runs.
    void oldestRunsRemovedFirst_data() {
        QTest::addColumn<QList<qint64>>("sizes"); // oldest first
        QTest::addColumn<int>("removed");        // how many of the oldest go
        QTest::newRow("within the bound: none go") << QList<qint64>{2000, 2000, 2000} << 0;
        QTest::newRow("the oldest goes") << QList<qint64>{3000, 3000, 2000, 1000} << 1;
        QTest::newRow("two go") << QList<qint64>{5000, 1000, 3000, 2500} << 2;
        QTest::newRow("one newest too large: all go") << QList<qint64>{100, 7000} << 2;
    }
    void oldestRunsRemovedFirst() {
        QFETCH(QList<qint64>, sizes);
        QFETCH(int, removed);
        QTemporaryDir dir, elsewhere;
        QStringList ours;
        for (int i = 0; i < sizes.size(); ++i) {
            ours << runName(100 - i);
            makeTrace(dir.filePath(ours.last()), sizes[i]);
        }
        // Files that only look like ours, or are not ours at all, stay
        // whatever their size: an older name with another first line, another
        // name, a symbolic link to a trace, a session file.
        makeTrace(dir.filePath(runName(300)), 9000, "not a trace\n");
        makeTrace(dir.filePath(QStringLiteral("notes.trace")), 9000);
        makeTrace(elsewhere.filePath(QStringLiteral("target.trace")), 9000);
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("target.trace")), dir.filePath(runName(400))));
        makeTrace(dir.filePath(SessionLogNameForTest()), 9000, "-- журнал сеанса turnstile-console\n");

        QString error;
        QVERIFY2(StartRunTrace(dir.path(), kStart, &error, {.runBytes = 4000, .allBytes = 10'000}), qPrintable(error));
        StopByteTrace();
        for (int i = 0; i < ours.size(); ++i)
            QVERIFY2(QFileInfo::exists(dir.filePath(ours[i])) == (i >= removed), qPrintable(ours[i]));
        for (const QString& other : {runName(300), QStringLiteral("notes.trace"), runName(400), SessionLogNameForTest()})
            QVERIFY2(QFileInfo::exists(dir.filePath(other)), qPrintable(other));
        QVERIFY(QFileInfo::exists(elsewhere.filePath(QStringLiteral("target.trace"))));
        QVERIFY(QFileInfo::exists(dir.filePath(RunTraceFileName(kStart))));
    }


    // A disk that fills up inside a record: the file ends with the last
    // whole record, the reason is the system's, and the program is told
    // once, from its event loop.
    void fullDiskLeavesWholeRecordsAndTellsWhy() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("named.trace"));
        QStringList stops;
        SetByteTraceStopHandler([&stops](const QString& reason) { stops << reason; });
        QString error;
        QVERIFY2(StartByteTrace(path, &error), qPrintable(error));
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("before"));
        const QByteArray before = readAll(path);
        {
            FileSizeLimit full(before.size() + 40);
            TraceEvent(QStringLiteral("COM1"), QStringLiteral("a record much longer than the forty bytes of room left"));
            TraceEvent(QStringLiteral("COM1"), QStringLiteral("after"));
        }
        QCOMPARE(readAll(path), before);
        QVERIFY(stops.isEmpty()); // not from inside the trace's lock
        QTRY_COMPARE(stops, QStringList{qt_error_string(EFBIG)});
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("later"));
        QCoreApplication::processEvents();
        QCOMPARE(stops.size(), 1);
        QCOMPARE(readAll(path), before);
        SetByteTraceStopHandler({});
    }

    // The run's bound is a stop the program is told of too.
    void boundReachedIsTold() {
        QTemporaryDir dir;
        QStringList stops;
        SetByteTraceStopHandler([&stops](const QString& reason) { stops << reason; });
        QString error;
        QVERIFY(StartRunTrace(dir.path(), kStart, &error, {.runBytes = 1000, .allBytes = 100'000}));
        for (int i = 0; i < 100; ++i) TraceEvent(QStringLiteral("COM1"), QStringLiteral("event %1").arg(i));
        QTRY_COMPARE(stops, QStringList{QStringLiteral("this run's limit of 1000 bytes is reached")});
        SetByteTraceStopHandler({});
    }

    // A start on a full disk leaves no empty trace behind; empty traces that
    // such starts left go at the next start.
    void fullDiskAtStartLeavesNoEmptyFile() {
        QTemporaryDir dir;
        {
            FileSizeLimit full(0);
            QString error;
            QVERIFY(!StartRunTrace(dir.path(), kStart.addDays(-1), &error));
            QVERIFY2(error.contains(qt_error_string(EFBIG)), qPrintable(error));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
        makeTrace(dir.filePath(runName(2)), 0);
        QString error;
        QVERIFY(StartRunTrace(dir.path(), kStart, &error));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{RunTraceFileName(kStart)});
    }

    // Another window's trace, still written, stays however old its name and
    // however far over the bound the folder is; the others go.
    void liveTraceIsNeverRemoved() {
        QTemporaryDir dir;
        const QString live = dir.filePath(runName(300));
        makeTrace(live, 5000);
        QFile holder; // the other window's hold on its file
        QVERIFY(OpenOutputFile(holder, live).Ok());
        for (int i = 0; i < 5; ++i) makeTrace(dir.filePath(runName(200 - i)), 5000);
        QString error;
        QVERIFY(StartRunTrace(dir.path(), kStart, &error, {.runBytes = 4000, .allBytes = 10'000}));
        StopByteTrace();
        QVERIFY(QFileInfo::exists(live));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        holder.close();
        QVERIFY(StartRunTrace(dir.path(), kStart.addSecs(1), &error, {.runBytes = 4000, .allBytes = 8'000}));
        QVERIFY(!QFileInfo::exists(live));
    }

    // Two windows of the same millisecond: the second's trace takes a
    // suffix and the first's file is left as it is. The new file is its
    // user's alone.
    void sameMillisecondTakesASuffix() {
        QTemporaryDir dir;
        const QString first = dir.filePath(RunTraceFileName(kStart));
        makeTrace(first, 200);
        const QByteArray firstText = readAll(first);
        QString error;
        QVERIFY(StartRunTrace(dir.path(), kStart, &error));
        QCOMPARE(ByteTraceFile(), dir.filePath(QStringLiteral("2026-12-17_06-53-11.123-2.trace")));
        TraceEvent(QStringLiteral("COM1"), QStringLiteral("second window"));
        StopByteTrace();
        QCOMPARE(readAll(first), firstText);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(dir.filePath(QStringLiteral("2026-12-17_06-53-11.123-2.trace"))).constData(), &st) == 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

private:
    static QString SessionLogNameForTest() { return RunFileStem(kStart.addDays(-50)) + QStringLiteral(".log"); }
};

QTEST_GUILESS_MAIN(TestRunTrace)
#include "tst_run_trace.moc"
