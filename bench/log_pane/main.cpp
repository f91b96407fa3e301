// The log pane as it grows to a million lines: time to append the first and
// the last 100,000 lines, the cost of a repaint and of one more line at the
// end, and the memory each line takes. Runs the real window offscreen.
//
//   bench_log_pane [LINES] [--session-folder DIR]
//   (LINES default 1,000,000; with --session-folder the session file is on,
//   as in the program, and the pane keeps its newest LogPane::kCapWithSessionFile
//   lines; the goal then is at most 120 MB resident at the end)
#include "application.h"
#include "mainwindow.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {
long residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * 4 : -1;
}

// The most the process has held resident so far.
long peakResidentKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

constexpr double kGoalMB = 120.0;
} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    int total = 1000000;
    QString sessionFolder;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--session-folder") && i + 1 < args.size())
            sessionFolder = args[++i];
        else
            total = args[i].toInt();
    }
    const int slice = total / 10;

    TForm1 form;
    if (!sessionFolder.isEmpty() && !form.MemoLog->StartSessionFile(sessionFolder)) return 1;
    std::printf("session file %s\n", sessionFolder.isEmpty() ? "off: the pane keeps every line"
                                                            : "on: the pane keeps its newest lines");
    form.show();
    app.processEvents();

    const QString line = QStringLiteral("12  Карта №: 300 (0A0B0C0D)");
    const long rssStart = residentKiB();
    QElapsedTimer clock;
    double firstSliceMs = 0, lastSliceMs = 0;
    for (int s = 0; s < 10; ++s) {
        clock.start();
        for (int i = 0; i < slice; ++i) form.AppendLog(line);
        app.processEvents();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (s == 0) firstSliceMs = ms;
        if (s == 9) lastSliceMs = ms;
        std::printf("lines %8d: last %d appended in %8.1f ms (%.2f us/line)\n", (s + 1) * slice,
                    slice, ms, ms * 1000.0 / slice);
        std::fflush(stdout);
    }
    const long rssEnd = residentKiB();

    clock.start();
    form.Memo1->viewport()->repaint();
    const double repaintMs = double(clock.nsecsElapsed()) / 1e6;
    clock.start();
    form.AppendLog(line);
    app.processEvents();
    const double oneMoreMs = double(clock.nsecsElapsed()) / 1e6;

    std::printf("first %d lines: %.1f ms, last %d lines: %.1f ms (ratio %.2f)\n", slice,
                firstSliceMs, slice, lastSliceMs, lastSliceMs / firstSliceMs);
    std::printf("at %d lines: repaint %.2f ms, one more line + events %.2f ms\n", total,
                repaintMs, oneMoreMs);
    std::printf("resident memory: %ld KiB -> %ld KiB, %.0f bytes per line (%d chars)\n", rssStart,
                rssEnd, double(rssEnd - rssStart) * 1024.0 / total, int(line.size()));
    std::printf("lines in the pane at the end: %lld\n", (long long)form.LogLines().size());
    const double endMB = double(rssEnd) * 1024.0 / 1e6;
    std::printf("resident at the end: %.1f MB, at the most: %.1f MB\n", endMB,
                double(peakResidentKiB()) * 1024.0 / 1e6);
    if (!sessionFolder.isEmpty()) {
        std::printf("goal with the session file on: at most %.0f MB resident: %s\n", kGoalMB,
                    endMB <= kGoalMB ? "met" : "NOT MET");
        return form.LogLines().size() <= LogPane::kCapWithSessionFile && endMB <= kGoalMB ? 0 : 1;
    }
    return form.LogLines().size() == total + 1 ? 0 : 1;
}
