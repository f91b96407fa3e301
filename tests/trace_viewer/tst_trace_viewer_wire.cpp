// turnstile-trace on traces made on the wire: a four-port turnstile-cli flash
// and a watch that answers cards, both against turnstile-sim on
// pseudo-terminals. show and summary give the messages and figures the
// controller's side holds; html gives a page that a headless Chromium renders
// with its timelines drawn.
#include "cli_test_support.h"
#include "firmware_maker.h"

#include <QColor>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace cli_test;

namespace {

// Runs the turnstile-trace program, whose path is fixed at build time, with the given arguments
// and kPatienceMs as the patience in its run setup, and returns its exit code and text.
CliResult RunTrace(const QStringList& args) {
    ProgramRunSetup setup;
    setup.patienceMs = kPatienceMs;
    return RunProgramText(QStringLiteral(TURNSTILE_TRACE_PATH), args, setup);
}

// show's lines of one port, without their time and port, with the times an
// answer took and the length of a silence (which the machine decides) put as
// "T".
QStringList PortLines(const QString& shown, const QString& port) {
    // A line is kept only when the text before "  port  " is exactly a time stamp. Every duration
    // such as "12.5 ms" or "2.001 s" becomes "T", so "<< OK: head taken (answer in 12.5 ms)"
    // compares as "<< OK: head taken (answer in T)".
    QStringList out;
    const QString middle = "  " + port + "  ";
    // Anchored at both ends, so line.left(at) must be the whole stamp, e.g. "10:04:07.381", and
    // nothing else.
    static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    static const QRegularExpression took(QStringLiteral("\\d+\\.\\d+ m?s"));
    for (const QString& line : shown.split('\n')) {
        const qsizetype at = line.indexOf(middle);
        // Skips headings, summary text and any line where the port's path appears but not right
        // after a stamp.
        if (at < 0 || !time.match(line.left(at)).hasMatch()) continue;
        QString rest = line.mid(at + middle.size());
        rest.replace(took, QStringLiteral("T"));
        out << rest;
    }
    return out;
}

// The part of show's or summary's text under run n's heading.
QString RunText(const QString& text, int n) {
    // The trailing colon keeps "== run 1: " from matching "== run 10: ". The slice runs to the
    // next run heading or to the end of the text. A run that is not there gives an empty string,
    // so PortLines then finds nothing.
    const QString heading = QStringLiteral("== run %1: ").arg(n);
    const qsizetype from = text.indexOf(heading);
    if (from < 0) return {};
    const qsizetype to = text.indexOf(QStringLiteral("\n== run "), from);
    return text.mid(from, to < 0 ? -1 : to - from);
}

// The lines of one port's block in the summary.
QStringList SummaryOf(const QString& summary, const QString& port) {
    // The block starts at the line that is exactly "port <path>" and takes every following line
    // that begins with a space, nested report lines included. It stops at the first unindented
    // line. A port without a block gives an empty list.
    QStringList lines = summary.split('\n');
    const qsizetype from = lines.indexOf("port " + port);
    if (from < 0) return {};
    QStringList out;
    for (qsizetype i = from + 1; i < lines.size() && lines[i].startsWith(' '); ++i) out << lines[i];
    return out;
}

// A pixel counts when its red, green and blue each lie within 3 of the colour's, so small shading
// differences in the render still match; alpha is ignored.
int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) <= 3 && qAbs(qGreen(p) - qGreen(colour)) <= 3 &&
                qAbs(qBlue(p) - qBlue(colour)) <= 3)
                ++n;
        }
    return n;
}

} // namespace

// initTestCase writes one flash trace of four ports, and the show, summary, port-refusal and html
// tests all read it. The simulators live as long as the test object, so every test compares
// against the same port paths. The other tests make their own traces in dir_.
class TraceViewerWireTest : public QObject {
    Q_OBJECT
private slots:
    // The image must be written before the flash. The flash must succeed here, or every later test
    // of flashTrace_ would read a trace that does not exist.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        const QString image = dir_.filePath(QStringLiteral("image.txt"));
        const std::string text = MakeFirmwareText(kBlocks, 5);
        QVERIFY(WriteFile(image, QByteArray(text.data(), qsizetype(text.size()))));
        flashTrace_ = dir_.filePath(QStringLiteral("flash.trace"));
        QStringList args{"--trace", flashTrace_, "flash"};
        // Each simulator adds one "--port" pair, so a single flash run drives all four and records
        // them in one run of the trace.
        for (int i = 0; i < 4; ++i) {
            sims_.push_back(std::make_unique<Sim>());
            QVERIFY(sims_.back()->start({"--quiet"}));
            args << "--port" << sims_.back()->path();
        }
        // The image path goes after the ports as the last argument.
        const CliResult flashed = RunCli(args << image);
        QVERIFY2(flashed.exitCode == 0, qPrintable(flashed.describe()));
    }

    // Per port, the expected lines are 4 opening lines, 5 per block and 5 closing lines. With
    // kBlocks = 12 that is 4 + 60 + 5 = 69 lines.
    void showJoinsEachPortsLoading() {
        const CliResult shown = RunTrace({"show", flashTrace_});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.describe()));
        // The first run's heading must open the output, with nothing printed before it.
        QVERIFY2(shown.out.startsWith("== run 1: trace started "), qPrintable(shown.out.left(300)));
        QStringList expected{"-- line handed to the loader",
                             "-- opened 9600 baud, 8N1, no flow control, DTR and RTS off",
                             ">> boot loader start (ASP)", "<< SPM: boot loader ready (answer in T)"};
        for (int k = 1; k <= kBlocks; ++k) {
            const QString block = QString::number(k);
            expected << ">> \"GA\" block " + block + " head" << "<< OK: head taken (answer in T)"
                     << ">> \"CR\" block " + block + " check" << ">> \"D\" block " + block + " data"
                     << "<< OW: block " + block + " confirmed (answer in T)";
        }
        // The loader's watchdog ends the loading two seconds after the last answer.
        expected << ">> loading end (SPE)" << "<< APL: applied (answer in T)" << ".. silence of T"
                 << "-- closed" << "-- line handed back to the link";
        // All four ports must show the identical sequence, so each simulator was loaded the same
        // way.
        for (const auto& sim : sims_) QCOMPARE(PortLines(shown.out, sim->path()), expected);

        // One port alone: only its lines.
        const QString one = sims_[1]->path();
        // Filtering by port and run must give that port the same 69 lines as the full show.
        const CliResult alone = RunTrace({"show", flashTrace_, "--port", one, "--run", "1"});
        QVERIFY2(alone.exitCode == 0, qPrintable(alone.describe()));
        QCOMPARE(PortLines(alone.out, one), expected);
        // Any other port's path followed by the two-space separator would mean one of its lines
        // leaked through the filter.
        for (const auto& sim : sims_)
            if (sim->path() != one) QVERIFY2(!alone.out.contains(sim->path() + "  "), qPrintable(alone.out));
    }

    // Each port's block is checked line by line. The lines whose figures depend on timing are
    // checked only by prefix or suffix.
    void summaryCountsEachPort() {
        const CliResult summary = RunTrace({"summary", flashTrace_});
        QVERIFY2(summary.exitCode == 0, qPrintable(summary.describe()));
        // ASP, 12 blocks of "GA" + 12, "CR" + 2, "D" + 256, SPE; SPM, 12 OK and OW, APL.
        const int sent = 3 + kBlocks * (14 + 4 + 257) + 3;
        const int received = 3 + kBlocks * (2 + 2) + 3;
        for (const auto& sim : sims_) {
            const QStringList figures = SummaryOf(summary.out, sim->path());
            // Twelve lines: duration, bytes, reports, boot loader answers, unanswered questions,
            // cards, loadings, the loading's own line, refusals, line faults, stray bytes and
            // longest silence.
            QVERIFY2(figures.size() == 12, qPrintable(summary.out));
            // Only the leading digit of the seconds is fixed, because how long the flash took
            // varies from run to run.
            QVERIFY2(figures[0].startsWith("  duration: 1.") || figures[0].startsWith("  duration: 2."),
                     qPrintable(figures[0]));
            QCOMPARE(figures[1], QStringLiteral("  bytes: %1 sent, %2 received; messages sent: %3")
                                     .arg(sent).arg(received).arg(2 + 3 * kBlocks));
            // figures[7] is compared with itself here, since its start varies. Only its ending is
            // checked, just below.
            QCOMPARE(figures.mid(2, 6),
                     (QStringList{"  reports: none", "  boot loader answers: SPM 1, APL 1, OK 12, OW 12",
                                  "  questions with no answer: none", "  cards: 0, grants: 0", "  loadings: 1",
                                  figures[7]}));
            QVERIFY2(figures[7].endsWith(": finished, 12 blocks confirmed"), qPrintable(figures[7]));
            QCOMPARE(figures.mid(8, 3), (QStringList{"  boot loader refusals: 0", "  line faults: 0",
                                                     "  bytes received in no message: 0"}));
            // The watchdog's two seconds, less the time the last answers took.
            QVERIFY2(figures[11].startsWith("  longest silence: 1.") || figures[11].startsWith("  longest silence: 2."),
                     qPrintable(figures[11]));
        }
    }

    // A watch answering two cards, a delayed reader report, Ctrl-C, and then a poll appended to
    // the same trace file as a second run.
    void linkTraceShowsCardsGrantsAndPassages() {
        const QString trace = dir_.filePath(QStringLiteral("link.trace"));
        Sim sim;
        QVERIFY(sim.start());
        Cli watch;
        watch.start({"watch", "--answer-cards", "--port", sim.path(), "--trace", trace});
        // The watch must have opened the port before the simulator sends the first card, or that
        // card would not be traced.
        QTest::qWait(300); // the port is open before the first card
        // Each card waits for the passage message before the next is typed, so the trace holds the
        // two passages in order.
        sim.type(QStringLiteral("card 1 123456 300 0 0102030405 sid=7"));
        QVERIFY(watch.waitForOut(QStringLiteral("Был проход на ВыХОД по карте!")));
        sim.type(QStringLiteral("card 2 3735928559 65535 255 0A0B0C0D0E"));
        QVERIFY(watch.waitForOut(QStringLiteral("Был проход на ВХОД по карте!")));
        // The report is sent after a 1300 ms delay; the run's longest silence is later expected to
        // read 1.something seconds.
        sim.type(QStringLiteral("after 1300 report ERS2"));
        QVERIFY(watch.waitForOut(QStringLiteral("Считыватель 2 не работает!!!")));
        // Ctrl-C ends the watch (a lost line it waits out, to reopen it).
        watch.interrupt();
        const CliResult watched = watch.finish(kPatienceMs);
        // 130 is the usual exit code for a program ended by SIGINT, and the summary later records
        // the signal.
        QVERIFY2(watched.exitCode == 130, qPrintable(watched.describe()));
        // A second run in the same file: a poll.
        Sim second;
        QVERIFY(second.start());
        // The poll appends to the existing trace, so show must separate the two runs by their
        // headings.
        QCOMPARE(RunCli({"poll", "--port", second.path(), "--trace", trace}).exitCode, 0);

        const CliResult shown = RunTrace({"show", trace});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.describe()));
        // The second simulator may get the first one's line name: each run apart.
        QCOMPARE(PortLines(RunText(shown.out, 1), sim.path()),
                 (QStringList{"-- opened 9600 baud, 8N1, no flow control, DTR and RTS off",
                              "<< POS1: Карта №: 300 (0001E240), exit", ">> grant exit (A15), T after the card",
                              "<< OPE1: Был проход на ВыХОД по карте! (answer in T)",
                              "<< POS2: Карта №: 65535 (DEADBEEF), entry", ">> grant entry (A25), T after the card",
                              "<< OPE2: Был проход на ВХОД по карте! (answer in T)", ".. silence of T",
                              "<< ERS2: Считыватель 2 не работает!!!", "-- closed"}));
        // The heading after a newline shows the poll started a second run instead of overwriting
        // the first.
        QVERIFY2(shown.out.contains("\n== run 2: trace started "), qPrintable(shown.out));
        // Run 2 holds only the poll: opened, TUR, its answer, closed.
        QCOMPARE(PortLines(RunText(shown.out, 2), second.path()),
                 (QStringList{"-- opened 9600 baud, 8N1, no flow control, DTR and RTS off", ">> poll (TUR)",
                              "<< NIKET: Турникет присутствует :) (answer in T)", "-- closed"}));

        // "--run 1" must drop run 2 entirely, which the check for "run 2" below confirms.
        const CliResult summary = RunTrace({"summary", trace, "--run", "1"});
        QVERIFY2(summary.exitCode == 0, qPrintable(summary.describe()));
        QVERIFY2(!summary.out.contains("run 2"), qPrintable(summary.out));
        const QStringList figures = SummaryOf(summary.out, sim.path());
        // 14 lines: there is no boot loader answers line and no loading line, but four nested
        // report lines, so 12 - 2 + 4. Sent is two 3-byte grants. Received is 2 × 38 + 12 = 88
        // bytes.
        QVERIFY2(figures.size() == 14, qPrintable(summary.out));
        // Each card: "D1", "D2" + 8, "O2", the 24-byte report.
        QCOMPARE(figures[1], QStringLiteral("  bytes: 6 sent, %1 received; messages sent: 2")
                                 .arg(2 * (2 + 10 + 2 + 24) + 4 + 4 + 4));
        // The reports block lists each report text with its count, and the card reports under
        // "card". It has two cards and two grants, and no loading.
        QCOMPARE(figures.mid(2, 8),
                 (QStringList{"  reports:", "    Был проход на ВХОД по карте!: 1",
                              "    Был проход на ВыХОД по карте!: 1", "    Считыватель 2 не работает!!!: 1",
                              "    card: 2", "  questions with no answer: none", "  cards: 2, grants: 2",
                              "  loadings: 0"}));
        QCOMPARE(figures.mid(10, 3), (QStringList{"  boot loader refusals: 0", "  line faults: 0",
                                                  "  bytes received in no message: 0"}));
        // The delayed report's pause makes the longest silence start with 1.
        QVERIFY2(figures[13].startsWith("  longest silence: 1."), qPrintable(figures[13]));
        // Ctrl-C ended the watch in order, and the trace says so.
        QVERIFY2(summary.out.contains(QStringLiteral("\nrun 1 ended: program ended (signal SIGINT)\n")),
                 qPrintable(summary.out));
    }

    // A controller that answers nothing: three polls in three runs of
    // turnstile-cli, each marked in show and counted in the summary; each
    // run ended in order. A run whose end record is gone was cut off.
    void unansweredPollsAreNamed() {
        // A silent simulator answers nothing. Each of three polls, every one its own turnstile-cli
        // run, is expected to exit with 5.
        const QString trace = dir_.filePath(QStringLiteral("silent.trace"));
        Sim silent;
        QVERIFY(silent.start({"--silent"}));
        for (int i = 0; i < 3; ++i) {
            const CliResult polled = RunCli({"poll", "--port", silent.path(), "--trace", trace});
            QVERIFY2(polled.exitCode == 5, qPrintable(polled.describe()));
        }
        const CliResult shown = RunTrace({"show", trace});
        QVERIFY2(shown.exitCode == 0, qPrintable(shown.describe()));
        // Prints the whole show into the test log so the unanswered markers can be read there.
        qInfo().noquote() << "show of three unanswered polls:\n" + shown.out;
        for (int run = 1; run <= 3; ++run) {
            const QStringList lines = PortLines(RunText(shown.out, run), silent.path());
            // Four lines per run: opened, the poll, the no-answer marker and closed.
            QVERIFY2(lines.size() == 4, qPrintable(shown.out));
            QCOMPARE(lines[1], QStringLiteral(">> poll (TUR)"));
            // The CLI waits its 500 ms, then closes the line.
            QCOMPARE(lines[2], QStringLiteral("!! no answer to poll (TUR) within T"));
            QCOMPARE(lines[3], QStringLiteral("-- closed"));
        }
        const CliResult summary = RunTrace({"summary", trace});
        QVERIFY2(summary.exitCode == 0, qPrintable(summary.describe()));
        // Exactly one unanswered poll per run, so the line appears three times across the three
        // runs.
        QCOMPARE(summary.out.count(QStringLiteral("  questions with no answer: poll (TUR) 1\n")), qsizetype(3));
        // All three runs end with a "program ended" record, so none may be called cut off.
        QCOMPARE(summary.out.count(QStringLiteral(" ended: program ended\n")), qsizetype(3));
        QVERIFY2(!summary.out.contains(QStringLiteral("cut off")), qPrintable(summary.out));

        // The last run's end record gone: a kill or a crash.
        QByteArray bytes = ReadFile(trace);
        // chop(1) drops the final newline, so lastIndexOf finds the newline ending the previous
        // record. Truncating just after it removes only the last record, e.g. "…A\n…\t--\tprogram
        // ended\n" becomes "…A\n".
        QVERIFY(bytes.endsWith("\t--\tprogram ended\n"));
        bytes.chop(1);
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
        const QString cut = dir_.filePath(QStringLiteral("cut.trace"));
        QVERIFY(WriteFile(cut, bytes));
        // With its end record gone, run 3 is reported as cut off, and only runs 1 and 2 still
        // count as ended.
        const CliResult cutSummary = RunTrace({"summary", cut});
        QVERIFY2(cutSummary.exitCode == 0, qPrintable(cutSummary.describe()));
        QVERIFY2(cutSummary.out.contains(QStringLiteral("\nrun 3 cut off: no \"program ended\" record")),
                 qPrintable(cutSummary.out));
        QCOMPARE(cutSummary.out.count(QStringLiteral(" ended: program ended\n")), qsizetype(2));
    }

    // A --port the trace does not have: exit 1, and the ports it has.
    void portNotInTheTraceIsRefused_data() {
        // Both commands take "--port" and must refuse a port the same way.
        QTest::addColumn<QString>("command");
        QTest::newRow("show") << "show";
        QTest::newRow("summary") << "summary";
    }
    // The error names the missing port, then lists every port of the trace, each on its own line
    // indented by two spaces.
    void portNotInTheTraceIsRefused() {
        QFETCH(QString, command);
        const CliResult r = RunTrace({command, flashTrace_, "--port", "/dev/ttyNOPE"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(QStringLiteral("no records of port /dev/ttyNOPE; its ports:")), qPrintable(r.describe()));
        for (const auto& sim : sims_) QVERIFY2(r.err.contains("\n  " + sim->path() + "\n"), qPrintable(r.describe()));
        // A port of the trace that is not in the run asked for.
        const CliResult run2 = RunTrace({command, flashTrace_, "--port", sims_[0]->path(), "--run", "2"});
        QCOMPARE(run2.exitCode, 1);
        QVERIFY2(run2.err.contains(QStringLiteral(" in that run; its ports:")), qPrintable(run2.describe()));
    }

    // The page must have one timeline heading per port, four in all. Its rendering is then checked
    // by pixel colours in a headless Chromium screenshot.
    void htmlRendersTheTimelines() {
        const QString page = dir_.filePath(QStringLiteral("flash.html"));
        const CliResult made = RunTrace({"html", flashTrace_, "-o", page});
        QVERIFY2(made.exitCode == 0, qPrintable(made.describe()));
        const QByteArray html = ReadFile(page);
        QCOMPARE(html.count("<h3>port "), qsizetype(4));
        QVERIFY(!html.contains("http://") && !html.contains("https://"));

        const QString shot = dir_.filePath(QStringLiteral("shot.png"));
        QTemporaryDir profile;
        QProcess chromium;
        // A throwaway profile and the disabled background, sync and update features keep Chromium
        // from using any state outside this run.
        chromium.start(QStringLiteral("/usr/bin/chromium"),
                       {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update", "--disable-sync",
                        "--user-data-dir=" + profile.path(), "--screenshot=" + shot, "--window-size=1200,800",
                        QUrl::fromLocalFile(page).toString()});
        QVERIFY2(chromium.waitForStarted(kPatienceMs), "chromium does not start (apt-get install chromium)");
        // Up to three minutes, since a headless browser can start slowly on a loaded machine.
        QVERIFY2(chromium.waitForFinished(180'000), "chromium did not finish");
        QImage image(shot);
        // When no screenshot was written, Chromium's standard error becomes the failure message.
        QVERIFY2(!image.isNull(), qPrintable(QString::fromUtf8(chromium.readAllStandardError())));
        QCOMPARE(image.size(), QSize(1200, 800));
        // Beyond the legend's squares (12 x 12 each): marks on every track.
        const int sentPixels = CountColour(image, qRgb(0x1f, 0x77, 0xb4));
        const int receivedPixels = CountColour(image, qRgb(0x2c, 0xa0, 0x2c));
        qInfo() << "pixels of sent marks" << sentPixels << "of received marks" << receivedPixels;
        QVERIFY2(sentPixels > 4 * 3 * 16 + 144, qPrintable(QString::number(sentPixels)));
        QVERIFY2(receivedPixels > 4 * 3 * 16 + 144, qPrintable(QString::number(receivedPixels)));
    }

    // Each row gives arguments and the start of the message expected after "turnstile-trace: ".
    void commandLineIsChecked_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("says");
        QTest::newRow("no command") << QStringList{} << "no command";
        QTest::newRow("unknown command") << QStringList{"play", "x"} << "unknown command play";
        QTest::newRow("no file") << QStringList{"show"} << "no trace file";
        QTest::newRow("html without a page") << QStringList{"html", "x"} << "html needs -o PAGE";
        QTest::newRow("page for show") << QStringList{"show", "x", "-o", "p"} << "-o is for html only";
        QTest::newRow("run not a number") << QStringList{"show", "x", "--run", "two"} << "--run: not a run number";
        QTest::newRow("run 0") << QStringList{"show", "x", "--run", "0"} << "--run: not a run number";
        QTest::newRow("not a time") << QStringList{"show", "x", "--from", "noon"} << "--from: not a time";
        QTest::newRow("span for summary") << QStringList{"summary", "x", "--to", "3"} << "--from and --to are for";
        QTest::newRow("unknown option") << QStringList{"show", "x", "--fast"} << "The following argument was not expected: --fast";
        QTest::newRow("two files") << QStringList{"show", "x", "y"} << "one trace file only";
        QTest::newRow("value missing") << QStringList{"show", "x", "--port"} << "--port: 1 required";
    }
    // Command-line errors exit with 2, unlike the 1 for a missing trace or port. They point to
    // --help instead of printing the usage.
    void commandLineIsChecked() {
        QFETCH(QStringList, args);
        QFETCH(QString, says);
        const CliResult r = RunTrace(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("turnstile-trace: " + says), qPrintable(r.describe()));
        // Where help is, not the whole usage.
        QVERIFY2(r.err.endsWith("\nRun with --help for more information.\n"), qPrintable(r.describe()));
        QVERIFY2(!r.err.contains("usage:"), qPrintable(r.describe()));
    }

    // A trace that cannot be opened and a page that cannot be written both exit with 1 and name
    // the file in the message.
    void missingTraceIsExitOne() {
        const CliResult r = RunTrace({"summary", dir_.filePath("none.trace")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("none.trace: cannot open: "), qPrintable(r.describe()));
        const CliResult page = RunTrace({"html", flashTrace_, "-o", dir_.filePath("no/such/dir/p.html")});
        QCOMPARE(page.exitCode, 1);
        QVERIFY2(page.err.contains("p.html: cannot write the page: "), qPrintable(page.describe()));
    }

private:
    // Used both to build the firmware image and to compute every expected line and byte count, so
    // changing it changes all the expectations together.
    static constexpr int kBlocks = 12;
    // Holds the image, every trace, the page and the screenshot. QTemporaryDir removes it when the
    // test object is destroyed.
    QTemporaryDir dir_;
    QString flashTrace_;
    std::vector<std::unique_ptr<Sim>> sims_;
};

// Runs the private slots in declaration order, initTestCase first, under a QCoreApplication
// without a GUI.
QTEST_GUILESS_MAIN(TraceViewerWireTest)
#include "tst_trace_viewer_wire.moc"
