// Soak: the real window, offscreen, with its real link on a pseudo-terminal,
// against turnstile-sim sending random reports and card dialogues back to
// back at the 9600-baud pace for N minutes. Afterwards it compares both sides:
//
//   - log lines == reports that have a line + cards, report kind by kind;
//   - every card logged once, in running order, with the numbers it was sent
//     with, and granted exactly once in its own direction;
//   - resident memory: growth per log line while the log is kept, and what is
//     left of the growth once the log pane is emptied (what is not the log).
//
// Prints a summary and exits 1 on any mismatch, 2 when it cannot run.
//
//   bench_soak [--minutes N | --seconds N] [--clear-every LINES] [--seed N] [--sim PATH]
#include "application.h"
#include "mainwindow.h"
#include "resident_memory.h"
#include "sim_process.h"
#include "soak_check.h"
#include "widgets.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Options {
    int seconds = 600;
    int clearEvery = 0; // empty the log pane whenever it holds this many lines; 0 = keep it
    std::uint32_t seed = 0;
    QString sim = QStringLiteral(TURNSTILE_SIM_PATH);
};

bool parseOptions(int argc, char** argv, Options& o) {
    o.seed = std::uint32_t(QDateTime::currentMSecsSinceEpoch());
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--minutes") == 0 && hasValue)
            o.seconds = std::atoi(argv[++i]) * 60;
        else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue)
            o.seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--clear-every") == 0 && hasValue)
            o.clearEvery = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seed") == 0 && hasValue)
            o.seed = std::uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--sim") == 0 && hasValue)
            o.sim = QString::fromLocal8Bit(argv[++i]);
        else
            return false;
    }
    return o.seconds > 0 && o.clearEvery >= 0;
}

double mib(std::int64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

// The log pane's lines go into the tally, a pane at a time.
struct LogCounter {
    TForm1& form;
    LogTally tally;
    std::int64_t clearedLines = 0;

    std::int64_t paneLines() const {
        return form.Memo1->document()->isEmpty() ? 0 : form.Memo1->document()->blockCount();
    }
    std::int64_t totalLines() const { return clearedLines + paneLines(); }
    void takeAndClear() {
        const QStringList lines = form.LogLines();
        for (const QString& line : lines) tally.add(line);
        clearedLines += lines.size();
        form.Memo1->clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Options opt;
    if (!parseOptions(argc, argv, opt)) {
        std::fprintf(stderr, "usage: bench_soak [--minutes N | --seconds N] [--clear-every LINES] "
                             "[--seed N] [--sim PATH]\n");
        return 2;
    }
    TApplication app(argc, argv);

    QStringList shown; // message boxes and error displays: none may come up
    ConsoleDialogs dialogs;
    dialogs.message = [&](const QString& t, const QString& d) { shown << t + QLatin1Char(' ') + d; };
    dialogs.handleException = [&](std::exception_ptr e) { shown << ExceptionText(e); };
    dialogs.systemPorts = [] { return QStringList{}; };
    app.ShowException = [&](const QString& m) { shown << m; };
    TForm1 form(dialogs);
    form.show();

    SimProcess sim(opt.sim);
    const QString line =
        sim.start({QStringLiteral("--no-link"), QStringLiteral("--pace"), QStringLiteral("--quiet")});
    if (line.isEmpty()) {
        std::fprintf(stderr, "bench_soak: cannot start %s\n", qPrintable(opt.sim));
        return 2;
    }
    form.ComboBox1->setEditText(line);
    form.Button2->click();
    if (!form.Turniket1->Connected()) {
        std::fprintf(stderr, "bench_soak: the window cannot open %s: %s\n", qPrintable(line),
                     qPrintable(shown.join(QLatin1Char(' '))));
        return 2;
    }

    std::printf("soak: %d s against %s on %s, seed %u, log pane %s\n", opt.seconds,
                qPrintable(opt.sim), qPrintable(line), opt.seed,
                opt.clearEvery > 0 ? qPrintable(QStringLiteral("emptied every %1 lines").arg(opt.clearEvery))
                                   : "kept");
    std::fflush(stdout);

    LogCounter log{form};
    // The window's side of the card count: every card event the link raises,
    // by the direction the window answers it in.
    const auto windowEvent = form.Turniket1->OnEvent;
    form.Turniket1->OnEvent = [&, windowEvent](QObject* sender, const LinkEvent& event) {
        if (const auto* card = std::get_if<CardData>(&event)) {
            if (card->Card.ReadDataStatus == rdsRxDataIn)
                ++log.tally.cardEventsIn;
            else if (card->Card.ReadDataStatus == rdsRxDataOut)
                ++log.tally.cardEventsOut;
            else
                ++log.tally.cardEventsOther;
        }
        windowEvent(sender, event);
    };
    QStringList lineLosses; // the serial layer closed the link: the run is spoilt from here
    QElapsedTimer runClock;
    runClock.start();
    QObject::connect(form.Turniket1, &TCustomComPort::LineLost, [&](const QString& name) {
        lineLosses << QStringLiteral("the link lost its line %1 after %2 s, at log line %3")
                          .arg(name)
                          .arg(runClock.elapsed() / 1000)
                          .arg(log.totalLines());
        std::printf("!! %s\n", qPrintable(lineLosses.last()));
        std::fflush(stdout);
    });
    // The baseline is taken once the program has warmed up: Qt's caches,
    // the first layouts, the serial buffers.
    const int warmUpSeconds = std::clamp(opt.seconds / 10, 3, 60);
    std::int64_t baselineRss = -1;
    std::int64_t baselineLines = 0;
    const int progressEvery = opt.seconds >= 120 ? 60 : 5;

    QElapsedTimer clock;
    clock.start();
    sim.type(QStringLiteral("soak %1 %2").arg(opt.seconds).arg(opt.seed));

    QTimer everySecond;
    int ticks = 0;
    QObject::connect(&everySecond, &QTimer::timeout, [&] {
        ++ticks;
        if (opt.clearEvery > 0 && log.paneLines() >= opt.clearEvery) log.takeAndClear();
        if (ticks == warmUpSeconds) {
            ReturnFreedMemory();
            baselineRss = ResidentBytes();
            baselineLines = log.totalLines();
        }
        if (ticks % progressEvery == 0) {
            std::printf("[%5d s] log lines %lld (pane %lld), log text %lld chars, resident %.1f MiB\n",
                        ticks, static_cast<long long>(log.totalLines()),
                        static_cast<long long>(log.paneLines()),
                        static_cast<long long>(form.Memo1->document()->characterCount()),
                        mib(ResidentBytes()));
            std::fflush(stdout);
        }
    });
    everySecond.start(1000);

    // The simulator prints its summary once the last card has had its grant
    // and everything it sent is on the line.
    const QString summaryLine = sim.waitForLine(
        [](const QString& l) { return l.startsWith(QLatin1String("soak: seconds=")); },
        (opt.seconds + 120) * 1000);
    // Then the window takes what is still on its way: done when nothing has
    // come in for a second.
    std::int64_t lastLines = -1;
    int quietChecks = 0;
    RunUntil(
        [&] {
            const std::int64_t now = log.totalLines();
            const bool quiet = now == lastLines && form.Turniket1->InputCount() == 0;
            quietChecks = quiet ? quietChecks + 1 : 0;
            lastLines = now;
            return quietChecks >= 20;
        },
        30000);
    everySecond.stop();
    const double ranSeconds = double(clock.elapsed()) / 1000.0;

    const std::int64_t paneChars = form.Memo1->document()->characterCount();
    const std::int64_t paneLinesAtEnd = log.paneLines();
    ReturnFreedMemory();
    const std::int64_t endRss = ResidentBytes();
    log.takeAndClear();
    app.processEvents();
    ReturnFreedMemory();
    const std::int64_t clearedRss = ResidentBytes();
    const bool simEnded = sim.quit();

    const SimSummary sent = ParseSimSummary(summaryLine);
    QStringList problems = CompareSoak(sent, log.tally);
    problems << lineLosses;
    if (!form.Turniket1->Connected()) problems << QStringLiteral("the link was closed during the run");
    for (const QString& s : shown) problems << QStringLiteral("shown to the operator: %1").arg(s);
    if (!simEnded) problems << QStringLiteral("the simulator did not end cleanly");

    // Memory: while the log is kept, resident memory may grow with it; once the
    // pane is emptied, what remains of the growth is not the log.
    const std::int64_t linesSinceBaseline = log.totalLines() - baselineLines;
    const std::int64_t growth = endRss - baselineRss;
    const std::int64_t residual = clearedRss - baselineRss;
    const std::int64_t residualLimit = std::max<std::int64_t>(8 << 20, growth / 10);
    if (baselineRss < 0 || endRss < 0) {
        problems << QStringLiteral("resident memory not measured (run too short or no /proc)");
    } else if (residual > residualLimit) {
        problems << QStringLiteral("memory not given back with the log: %1 MiB left of %2 MiB "
                                   "growth (limit %3 MiB)")
                        .arg(mib(residual), 0, 'f', 1)
                        .arg(mib(growth), 0, 'f', 1)
                        .arg(mib(residualLimit), 0, 'f', 1);
    }

    const auto n = [](std::int64_t v) { return static_cast<long long>(v); };
    std::printf("\n==== soak summary (%.0f s, seed %u) ====\n", ranSeconds, opt.seed);
    std::printf("simulator: %s\n", summaryLine.isEmpty() ? "(no summary)" : qPrintable(summaryLine));
    std::printf("sent:   reports with a line %lld, without %lld, cards %lld (%lld frames)\n",
                n(sent.count(QStringLiteral("reports_with_line"))),
                n(sent.count(QStringLiteral("reports_without_line"))), n(sent.count(QStringLiteral("cards"))),
                n(sent.count(QStringLiteral("card_frames"))));
    std::printf("logged: %lld lines, %lld of them cards, %lld unexplained\n", n(log.tally.lines),
                n(log.tally.cardLines), n(log.tally.unknownCount));
    std::printf("cards:  window answered %lld entry + %lld exit; simulator presented %lld at reader 2 + "
                "%lld at reader 1, got %lld A25 + %lld A15\n",
                n(log.tally.cardEventsIn), n(log.tally.cardEventsOut),
                n(sent.count(QStringLiteral("cards_reader2"))), n(sent.count(QStringLiteral("cards_reader1"))),
                n(sent.count(QStringLiteral("grants_a25"))), n(sent.count(QStringLiteral("grants_a15"))));
    std::printf("grants: once and in direction %lld of %lld cards; none %lld, more %lld, wrong %lld, "
                "without a card %lld\n",
                n(sent.count(QStringLiteral("answered_once"))), n(sent.count(QStringLiteral("cards"))),
                n(sent.count(QStringLiteral("unanswered"))), n(sent.count(QStringLiteral("answered_more"))),
                n(sent.count(QStringLiteral("wrong_direction"))),
                n(sent.count(QStringLiteral("grants_without_card"))));
    std::printf("memory: resident %.1f MiB after warm-up (%lld lines), %.1f MiB at the end: "
                "+%.1f MiB over %lld lines = %.0f bytes per log line\n",
                mib(baselineRss), n(baselineLines), mib(endRss), mib(growth), n(linesSinceBaseline),
                linesSinceBaseline > 0 ? double(growth) / double(linesSinceBaseline) : 0.0);
    std::printf("        log pane at the end: %lld lines, %lld chars (%.0f bytes of UTF-16 text per "
                "line)\n",
                n(paneLinesAtEnd), n(paneChars),
                paneLinesAtEnd > 0 ? 2.0 * double(paneChars) / double(paneLinesAtEnd) : 0.0);
    std::printf("        after emptying the pane: %.1f MiB, %+.1f MiB against the baseline "
                "(limit %.1f MiB)\n",
                mib(clearedRss), mib(residual), mib(residualLimit));
    if (problems.isEmpty()) {
        std::printf("RESULT: PASS\n");
        return 0;
    }
    std::printf("RESULT: FAIL\n");
    for (const QString& p : problems) std::printf("  - %s\n", qPrintable(p));
    return 1;
}
