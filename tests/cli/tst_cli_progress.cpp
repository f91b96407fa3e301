// The flash command's own output: the progress bar's layout, the summary
// line and the worst code of several ports; each port's line fitted to a
// terminal's width, and which progress a run shows.
#include "cli_texts.h"
#include "flash_progress.h"
#include "flash_summary.h"
#include "progress_line.h"

#include <QTest>

Q_DECLARE_METATYPE(PortProgress)

namespace {
PortProgress Row(FlashStage stage, int k = 0, int n = 256, double seconds = 0) {
    PortProgress row;
    row.stage = stage;
    row.confirmed = k;
    row.blocks = n;
    row.seconds = seconds;
    return row;
}
PortProgress Failed(FlashResult result, int k, int n = 256, LoaderRefusal refusal = LoaderRefusal::None) {
    PortProgress row = Row(FlashStage::Done, k, n);
    row.result = result;
    row.refusal = refusal;
    return row;
}
PortProgress Mismatch() {
    PortProgress row = Failed(FlashResult::VersionMismatch, 256);
    row.version = "1.0";
    row.expected = "2.0";
    return row;
}
} // namespace

class CliProgressTest : public QObject {
    Q_OBJECT
private slots:
    // One port's line at a given width: what stays, what goes, in words.
    void rowLine_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("nameColumns");
        QTest::addColumn<PortProgress>("row");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("line");
        const QString p = "/dev/ttyUSB0"; // 12 columns
        QTest::newRow("80 columns: everything") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 79
            << "/dev/ttyUSB0 [#######-----------------------]  64/256  25% 00:20 left 01:00";
        QTest::newRow("60 columns: the bar shrinks") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 59
            << "/dev/ttyUSB0 [###-----------]  64/256  25% 00:20 left 01:00";
        QTest::newRow("50 columns: the time left goes") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 49
            << "/dev/ttyUSB0 [###------------]  64/256  25% 00:20";
        QTest::newRow("40 columns: the elapsed time goes") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 39
            << "/dev/ttyUSB0 [##---------]  64/256  25%";
        QTest::newRow("30 columns: the bar goes, the name stays whole") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 29
            << "/dev/ttyUSB0  64/256  25%";
        QTest::newRow("20 columns: the name is cut") << p << 12 << Row(FlashStage::Loading, 64, 256, 20) << 19
            << "/d…SB0  64/256  25%";
        QTest::newRow("waiting, with its clock") << p << 12 << Row(FlashStage::WaitingForBootLoader, 0, 256, 3) << 79
            << "/dev/ttyUSB0 waiting for the boot loader 00:03";
        QTest::newRow("opening") << p << 12 << Row(FlashStage::Opening) << 79 << "/dev/ttyUSB0 opening 00:00";
        QTest::newRow("settling after the last block") << p << 12 << Row(FlashStage::Settling, 256, 256, 75) << 79
            << "/dev/ttyUSB0 loaded, waiting for the line to settle 01:15";
        QTest::newRow("checking the version") << p << 12 << Row(FlashStage::CheckingVersion, 256, 256, 77) << 79
            << "/dev/ttyUSB0 checking the version 01:17";
        QTest::newRow("ok") << p << 12 << Row(FlashStage::Done, 256, 256, 77.4) << 79 << "/dev/ttyUSB0 ok 256/256 01:17";
        QTest::newRow("silent") << p << 12 << Failed(FlashResult::BootLoaderSilent, 0) << 79
            << "/dev/ttyUSB0 FAILED: boot loader silent";
        QTest::newRow("refused, which answer") << p << 12 << Failed(FlashResult::BlockRefused, 8, 256, LoaderRefusal::Data)
            << 79 << "/dev/ttyUSB0 FAILED: block 9 refused (data)";
        QTest::newRow("stopped, how far") << p << 12 << Failed(FlashResult::BootLoaderStopped, 9, 64) << 79
            << "/dev/ttyUSB0 FAILED: boot loader stopped at 9/64";
        QTest::newRow("version mismatch") << p << 12 << Mismatch() << 79
            << "/dev/ttyUSB0 FAILED: version 1.0, expected 2.0";
        QTest::newRow("narrow failure: FAILED stays, the reason is cut") << p << 12
            << Failed(FlashResult::BootLoaderStopped, 9, 64) << 30 << "/d…SB0 FAILED: boot loader st…";
        QTest::newRow("short name padded to the longest") << "COM1" << 12 << Row(FlashStage::Done, 8, 8, 2) << 79
            << "COM1         ok 8/8 00:02";
        QTest::newRow("Cyrillic name counts its letters, not bytes") << "./юнит-первый" << 13
            << Row(FlashStage::Loading, 4, 8, 1) << 39 << "./юнит-первый [######------]   4/8  50%";
        QTest::newRow("Cyrillic name cut") << "./юнит-первый" << 13 << Row(FlashStage::Loading, 4, 8, 1) << 20
            << "./юн…рвый   4/8  50%";
        QTest::newRow("control characters never reach the terminal") << "./a\x1b[2Jb" << 11
            << Row(FlashStage::Opening) << 79 << "./a?[2Jb    opening 00:00";
    }
    void rowLine() {
        QFETCH(QString, port);
        QFETCH(int, nameColumns);
        QFETCH(PortProgress, row);
        QFETCH(int, width);
        QFETCH(QString, line);
        const QString got = ProgressRowLine(port, nameColumns, row, width);
        QCOMPARE(got, line);
        QVERIFY2(DisplayColumns(got) <= width, qPrintable(got));
    }

    // The README's by-path names of a four-socket hub differ only near their
    // end: at 80 columns each row still names its socket.
    void byPathNamesStayApartAt80Columns() {
        QStringList rows;
        for (int socket = 1; socket <= 4; ++socket) {
            const QString port = QStringLiteral("/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.%1:1.0-port0").arg(socket);
            const QString line = ProgressRowLine(port, DisplayColumns(port), Row(FlashStage::Loading, 64, 256, 20), 80);
            QVERIFY2(DisplayColumns(line) <= 80, qPrintable(line));
            QVERIFY2(line.startsWith(QStringLiteral("/dev/serial/by-path")), qPrintable(line));
            QVERIFY2(line.contains(QStringLiteral("…-usb-0:1.%1:1.0-port0 ").arg(socket)) ||
                         line.contains(QStringLiteral("usb-0:1.%1:1.0-port0 ").arg(socket)),
                     qPrintable(line));
            rows << line.section(QLatin1Char(' '), 0, 0);
        }
        rows.removeDuplicates();
        QCOMPARE(rows.size(), 4);
    }

    void cutMiddleToColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("cut");
        QTest::newRow("fits: unchanged") << "COM1" << 4 << "COM1";
        QTest::newRow("the end gets the larger half") << "ttyUSB0" << 5 << "tt…B0";
        QTest::newRow("Cyrillic") << "юнит-первый" << 6 << "юн…вый";
        QTest::newRow("a wide character does not fit half") << "端口端口" << 4 << "…口";
        QTest::newRow("one column: the ellipsis") << "ttyUSB0" << 1 << "…";
    }
    void cutMiddleToColumns() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QString, cut);
        QCOMPARE(CutMiddleToColumns(text, columns), cut);
        QVERIFY(DisplayColumns(CutMiddleToColumns(text, columns)) <= columns);
    }

    // Whatever the width and the state, a line never takes more columns.
    void rowLineNeverWider() {
        const QList<PortProgress> rows{Row(FlashStage::Opening), Row(FlashStage::WaitingForBootLoader, 0, 256, 5),
                                       Row(FlashStage::Loading, 100, 256, 30), Row(FlashStage::Settling, 256, 256, 80),
                                       Row(FlashStage::CheckingVersion, 256, 256, 80), Row(FlashStage::Done, 256, 256, 80),
                                       Failed(FlashResult::LineLost, 17), Mismatch()};
        const QStringList ports{"COM1", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
                                "./порт-испытательного-стенда", "./端口"};
        for (const QString& port : ports)
            for (const PortProgress& row : rows)
                for (int width = 1; width <= 100; ++width) {
                    const QString line = ProgressRowLine(port, DisplayColumns(port), row, width);
                    QVERIFY2(DisplayColumns(line) <= width,
                             qPrintable(QStringLiteral("%1 columns: %2").arg(width).arg(line)));
                    QVERIFY(!line.isEmpty());
                }
    }

    void displayColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::newRow("ASCII") << "COM12" << 5;
        QTest::newRow("Cyrillic: one a letter") << "юнит" << 4;
        QTest::newRow("wide CJK: two a character") << "端口" << 4;
        QTest::newRow("combining accent: none") << QString::fromUtf8("e\xcc\x81") << 1;
        QTest::newRow("letter beyond the BMP") << QString::fromUcs4(U"\U0001F600x", 2) << 3;
    }
    void displayColumns() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QCOMPARE(DisplayColumns(text), columns);
    }

    void cutToColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QString>("cut");
        QTest::newRow("fits: unchanged") << "ttyUSB0" << 7 << "ttyUSB0";
        QTest::newRow("cut with an ellipsis") << "ttyUSB0" << 5 << "ttyU…";
        QTest::newRow("Cyrillic") << "юнит-первый" << 6 << "юнит-…";
        QTest::newRow("a wide character does not fit half") << "端口端口" << 4 << "端…";
        QTest::newRow("one column: the ellipsis") << "ttyUSB0" << 1 << "…";
    }
    void cutToColumns() {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(QString, cut);
        QCOMPARE(CutToColumns(text, columns), cut);
    }

    // Which progress a run shows: -q and never none; a terminal bars; a pipe
    // plain lines, unless JSON holds stdout and --progress is left on auto.
    void style_data() {
        QTest::addColumn<ProgressMode>("mode");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<ProgressStyle>("style");
        QTest::newRow("auto, terminal") << ProgressMode::Auto << false << false << true << ProgressStyle::Bars;
        QTest::newRow("auto, pipe") << ProgressMode::Auto << false << false << false << ProgressStyle::Plain;
        QTest::newRow("auto, json, stderr a terminal") << ProgressMode::Auto << false << true << true << ProgressStyle::Bars;
        QTest::newRow("auto, json, stderr a pipe") << ProgressMode::Auto << false << true << false << ProgressStyle::None;
        QTest::newRow("always, json, stderr a pipe") << ProgressMode::Always << false << true << false << ProgressStyle::Plain;
        QTest::newRow("always, pipe") << ProgressMode::Always << false << false << false << ProgressStyle::Plain;
        QTest::newRow("always, terminal") << ProgressMode::Always << false << false << true << ProgressStyle::Bars;
        QTest::newRow("never, terminal") << ProgressMode::Never << false << false << true << ProgressStyle::None;
        QTest::newRow("quiet, terminal") << ProgressMode::Auto << true << false << true << ProgressStyle::None;
        QTest::newRow("quiet wins over always") << ProgressMode::Always << true << false << false << ProgressStyle::None;
    }
    void style() {
        QFETCH(ProgressMode, mode);
        QFETCH(bool, quiet);
        QFETCH(bool, json);
        QFETCH(bool, terminal);
        QFETCH(ProgressStyle, style);
        QCOMPARE(ChooseProgressStyle(mode, quiet, json, terminal), style);
    }

    void verboseLine_data() {
        QTest::addColumn<LoaderEvent>("event");
        QTest::addColumn<QString>("line");
        QTest::newRow("ready") << LoaderEvent{LoaderEventKind::BootLoaderReady} << "ttyUSB0 +1.234 s  <- SPM  boot loader ready";
        QTest::newRow("block") << LoaderEvent{LoaderEventKind::BlockConfirmed, 3, 8}
                               << "ttyUSB0 +1.234 s  <- OW   block 3/8 confirmed";
        QTest::newRow("refused") << LoaderEvent{LoaderEventKind::DataRefused} << "ttyUSB0 +1.234 s  <- ND   data refused";
    }
    void verboseLine() {
        QFETCH(LoaderEvent, event);
        QFETCH(QString, line);
        QCOMPARE(VerboseEventLine("ttyUSB0", 1.2341, event), line);
    }

    void barLine_data() {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("line");
        QTest::newRow("start") << 0 << 8 << 0.0 << "COM1  [------------------------------]   0/8   0% 00:00 left --:--";
        QTest::newRow("half, time left from the pace so far")
            << 4 << 8 << 30.0 << "COM1  [###############---------------]   4/8  50% 00:30 left 00:30";
        // 23 of 40 is 57.5 %: the dialogue's rounding, to the even neighbour.
        QTest::newRow("rounded as the log rounds")
            << 23 << 40 << 46.0 << "COM1  [#################-------------]  23/40  58% 00:46 left 00:34";
        QTest::newRow("done") << 256 << 256 << 75.4 << "COM1  [##############################] 256/256 100% 01:15 left 00:00";
    }
    void barLine() {
        QFETCH(int, k);
        QFETCH(int, n);
        QFETCH(double, seconds);
        QFETCH(QString, line);
        QCOMPARE(FlashProgress::BarLine(QStringLiteral("COM1"), 5, k, n, seconds), line);
    }

    void summary() {
        FlashOutcome ok{"/dev/ttyUSB0", FlashResult::Ok, true, 8, 8, 12.34, {}, {}, ExitCode::Ok};
        FlashOutcome silent{"/dev/ttyUSB1", FlashResult::BootLoaderSilent, false, 0, 8, 2.0, "Турникет не отзывается :-(", {}, ExitCode::NoAnswer};
        FlashOutcome wrong{"/dev/ttyUSB2", FlashResult::VersionMismatch, false, 8, 8, 9.0, "Версия турникета: 1.0 (expected 2.0)\nmore", "1.0",
                           ExitCode::Failed};
        QCOMPARE(SummaryLine(ok), QStringLiteral("/dev/ttyUSB0: ok, 8/8 blocks, 12.3 s"));
        QCOMPARE(SummaryLine(silent),
                 QStringLiteral("/dev/ttyUSB1: failed, 0/8 blocks, 2.0 s (exit 5): Турникет не отзывается :-("));
        QCOMPARE(SummaryLine(wrong), QStringLiteral("/dev/ttyUSB2: failed, 8/8 blocks, 9.0 s, version 1.0 (exit 1): "
                                                    "Версия турникета: 1.0 (expected 2.0); more"));

        // Their JSON is the run's record: tst_cli_flash_record.

        QCOMPARE(WorstCode({ok}), ExitCode::Ok);
        QCOMPARE(WorstCode({ok, wrong, silent}), ExitCode::NoAnswer);
        FlashOutcome cut = ok;
        cut.code = ExitCode::Interrupted;
        QCOMPARE(WorstCode({silent, cut, wrong}), ExitCode::Interrupted);
    }
};

QTEST_GUILESS_MAIN(CliProgressTest)
#include "tst_cli_progress.moc"
