// The flash command's own output: the progress bar's layout, the summary
// line and the worst code of several ports.
#include "flash_progress.h"
#include "flash_summary.h"

#include <QTest>

class CliProgressTest : public QObject {
    Q_OBJECT
private slots:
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
