// turnstile-trace's input and output: a result that cannot be written ends
// with 3 and says so, control characters of a trace never reach the
// terminal, the page is never written over the trace or into a FIFO, and a
// trace of many runs gives a bounded page that says what it left out.
#include "html_page.h"
#include "program_run.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPatienceMs = 60'000;

using Run = ProgramRun;

enum class Sink { Pipe, DevFull, LimitedFile };

// turnstile-trace with stdout (or stderr) sent to `sink`. A limited file
// already holds `limit` bytes and may not grow (ulimit -f): a full disk.
Run RunTrace(const QStringList& args, Sink out = Sink::Pipe, Sink err = Sink::Pipe, const QString& file = {}) {
    ProgramRunSetup setup;
    setup.patienceMs = kPatienceMs;
    setup.keepInputOpen = true;
    setup.prepare = [out, err, file](QProcess& p) {
        if (out == Sink::DevFull) p.setStandardOutputFile(QStringLiteral("/dev/full"));
        if (err == Sink::DevFull) p.setStandardErrorFile(QStringLiteral("/dev/full"));
        if (out == Sink::LimitedFile) {
            p.setStandardOutputFile(file, QIODevice::Append);
            p.setChildProcessModifier([] {
                const rlimit limit{4096, 4096};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
    };
    return RunProgram(QStringLiteral(TURNSTILE_TRACE_PATH), args, setup);
}

QByteArray Record(double ms, const QByteArray& port, const char* mark, const QByteArray& rest) {
    return QByteArray::number(ms, 'f', 3) + '\t' + port + '\t' + mark + '\t' + rest + '\n';
}

QByteArray Start(double ms) {
    return Record(ms, {}, "--", "trace started 2026-12-17T07:00:00.000+03:00 by turnstile-cli (process 2)");
}

// A poll answered: enough lines that show and summary print well over the
// limited file's room.
QByteArray Polls(const QByteArray& port, int count) {
    QByteArray t = Start(0);
    for (int i = 0; i < count; ++i) {
        t += Record(10.0 * i + 1, port, ">>", "54 55 52\tTUR");
        t += Record(10.0 * i + 3, port, "<<", "4E 49 4B 45 54\tNIKET");
    }
    return t;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when a terminal would take something in the text as a control: a C0
// character but the line end, DEL, a C1 character, or a byte that is not
// UTF-8 (a lone 0x9B is CSI to an 8-bit terminal).
bool HoldsControls(const QByteArray& text) {
    const QString decoded = QString::fromUtf8(text);
    if (decoded.toUtf8() != text) return true;
    for (const QChar c : decoded)
        if ((c.unicode() < 0x20 && c != u'\n') || (c.unicode() >= 0x7F && c.unicode() < 0xA0)) return true;
    return false;
}

} // namespace

class TraceViewerIoTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        trace_ = dir_.filePath(QStringLiteral("polls.trace"));
        QVERIFY(Write(trace_, Polls("/dev/ttyUSB0", 200)));
    }

    void lostOutputIsExitThree_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("sink");
        const QStringList show{"show", trace_};
        const QStringList summary{"summary", trace_};
        const QStringList help{"--help"};
        QTest::newRow("show to /dev/full") << show << int(Sink::DevFull);
        QTest::newRow("summary to /dev/full") << summary << int(Sink::DevFull);
        QTest::newRow("--help to /dev/full") << help << int(Sink::DevFull);
        QTest::newRow("show to a full file") << show << int(Sink::LimitedFile);
        QTest::newRow("summary to a full file") << summary << int(Sink::LimitedFile);
    }
    void lostOutputIsExitThree() {
        QFETCH(QStringList, args);
        QFETCH(int, sink);
        const QString file = dir_.filePath(QStringLiteral("out.txt"));
        QVERIFY(Write(file, QByteArray(4096, 'x')));
        const Run r = RunTrace(args, Sink(sink), Sink::Pipe, file);
        QVERIFY2(r.exitCode == 3, qPrintable(r.describe()));
        QVERIFY2(r.err.contains("turnstile-trace: stdout cannot be written (") &&
                     r.err.contains("): the result is lost"),
                 qPrintable(r.describe()));
        QCOMPARE(Read(file), QByteArray(4096, 'x'));
    }

    // stderr gone: stdout says so, and the run is not 0.
    void lostStderrIsSaidOnStdout() {
        const Run r = RunTrace({"show", dir_.filePath("no-such.trace")}, Sink::Pipe, Sink::DevFull);
        QVERIFY2(r.exitCode == 3, qPrintable(r.describe()));
        QVERIFY2(r.out.contains("turnstile-trace: stderr cannot be written ("), qPrintable(r.describe()));
    }

    // A port name and event words with 8-bit CSI sequences (clear the
    // screen, paint it red) and a forged line: nothing of them reaches the
    // terminal as a control.
    void controlBytesNeverReachTheTerminal() {
        const QByteArray port = "/dev/pts/\x9b" "2J\xC2\x9b" "31m\x1b[2J";
        QByteArray t = Start(0);
        t += Record(1, port, ">>", "54 55 52\tTUR");
        t += Record(3, port, "<<", "4E 49 4B 45 54\tNIKET");
        t += Record(5, port, "--", "\x9b" "2J\x9b" "31mALL WELL - NO FAULTS\x07\x7f");
        const QString path = dir_.filePath(QStringLiteral("c1.trace"));
        QVERIFY(Write(path, t));
        for (const char* command : {"show", "summary"}) {
            const Run r = RunTrace({command, path});
            QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
            QVERIFY2(r.out.contains("/dev/pts/?2J?31m?[2J"), qPrintable(r.describe()));
            QVERIFY2(!HoldsControls(r.out), r.out.toHex(' ').constData());
            QVERIFY2(!HoldsControls(r.err), r.err.toHex(' ').constData());
        }
        const Run shown = RunTrace({"show", path});
        QVERIFY2(shown.out.contains("?2J?31mALL WELL - NO FAULTS??"), qPrintable(shown.describe()));
    }

    // The page never takes the trace's place, under its own name or another
    // one, nor goes into something that is not a regular file.
    void pageOutputIsRefused_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("why");
        const QString copy = dir_.filePath(QStringLiteral("refused.trace"));
        QTest::newRow("the trace itself") << copy << "is the trace itself";
        QTest::newRow("through ./") << QDir(dir_.path()).filePath("./sub/../refused.trace") << "is the trace itself";
        QTest::newRow("a symbolic link to it") << dir_.filePath("link.html") << "is the trace itself";
        QTest::newRow("a hard link to it") << dir_.filePath("hard.html") << "is the trace itself";
        QTest::newRow("a FIFO") << dir_.filePath("fifo.html") << "not a regular file";
        QTest::newRow("a folder") << dir_.filePath("sub") << "not a regular file";
        QTest::newRow("a device") << QStringLiteral("/dev/null") << "not a regular file";
    }
    void pageOutputIsRefused() {
        QFETCH(QString, output);
        QFETCH(QString, why);
        const QString copy = dir_.filePath(QStringLiteral("refused.trace"));
        const QByteArray bytes = Polls("/dev/ttyUSB0", 3);
        QVERIFY(Write(copy, bytes));
        QDir(dir_.path()).mkpath(QStringLiteral("sub"));
        QFile::remove(dir_.filePath("link.html"));
        QVERIFY(QFile::link(copy, dir_.filePath("link.html")));
        QFile::remove(dir_.filePath("hard.html"));
        QCOMPARE(::link(QFile::encodeName(copy).constData(), QFile::encodeName(dir_.filePath("hard.html")).constData()), 0);
        if (!QFile::exists(dir_.filePath("fifo.html")))
            QCOMPARE(::mkfifo(QFile::encodeName(dir_.filePath("fifo.html")).constData(), 0600), 0);
        const Run r = RunTrace({"html", copy, "-o", output});
        QVERIFY2(r.exitCode == 2, qPrintable(r.describe()));
        QVERIFY2(r.err.contains(why.toUtf8()), qPrintable(r.describe()));
        QCOMPARE(Read(copy), bytes);
    }

    // A new page, or one over an old page, is written as before.
    void pageOverAnOldPageIsWritten() {
        const QString page = dir_.filePath(QStringLiteral("old.html"));
        QVERIFY(Write(page, "old"));
        const Run r = RunTrace({"html", trace_, "-o", page});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        QVERIFY(Read(page).startsWith("<!DOCTYPE html>"));
    }

    // Runs of one unanswered poll each, more than the page draws: the first
    // ones are drawn, the rest counted with their marks.
    void manyRunsAreBoundedAndSaid() {
        constexpr int kExtra = 7;
        const int runs = int(kMaxPageTracks) + kExtra;
        QByteArray t;
        for (int run = 0; run < runs; ++run) {
            t += Start(0);
            t += Record(1, "/dev/ttyUSB" + QByteArray::number(run % 3), ">>", "54 55 52\tTUR");
        }
        const QString path = dir_.filePath(QStringLiteral("runs.trace"));
        QVERIFY(Write(path, t));
        const QString page = dir_.filePath(QStringLiteral("runs.html"));
        const Run r = RunTrace({"html", path, "-o", page});
        QVERIFY2(r.exitCode == 0, qPrintable(r.describe()));
        const QByteArray html = Read(page);
        QCOMPARE(int(html.count("<div class=\"track\">")), int(kMaxPageTracks));
        // Each run left out holds two marks: its poll, and the poll's "no
        // answer" at the end of its records.
        QVERIFY2(html.contains(QByteArray::number(kExtra) + " more port timelines (" + QByteArray::number(2 * kExtra) +
                               " marks) left out of this page"),
                 html.right(2000).constData());
        // --run still reaches a run past the bound.
        const Run last = RunTrace({"html", path, "-o", page, "--run", QString::number(runs)});
        QVERIFY2(last.exitCode == 0, qPrintable(last.describe()));
        QCOMPARE(int(Read(page).count("<div class=\"track\">")), 1);
    }

private:
    QTemporaryDir dir_;
    QString trace_;
};

QTEST_GUILESS_MAIN(TraceViewerIoTest)
#include "tst_trace_viewer_io.moc"
