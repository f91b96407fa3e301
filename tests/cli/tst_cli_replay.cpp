// A four-port turnstile-cli flash, traced, then one of its ports replayed by
// turnstile-sim into a second turnstile-cli flash on that port alone: the
// replay sends every answer and the program sends the very bytes the trace
// holds for that port.
#include "cli_test_support.h"
#include "firmware_maker.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

using namespace cli_test;

class CliReplayTest : public QObject {
    Q_OBJECT
private slots:
    void replaysOnePortOfAFourPortFlash() {
        QTemporaryDir dir;
        const QString image = dir.filePath(QStringLiteral("image.txt"));
        const std::string text = MakeFirmwareText(12, 5);
        QVERIFY(WriteFile(image, QByteArray(text.data(), qsizetype(text.size()))));
        const QString trace = dir.filePath(QStringLiteral("flash.trace"));

        std::vector<std::unique_ptr<Sim>> sims;
        QStringList args{"--trace", trace, "flash"};
        for (int i = 0; i < 4; ++i) {
            sims.push_back(std::make_unique<Sim>());
            QVERIFY(sims.back()->start({"--quiet"}));
            args << "--port" << sims.back()->path();
        }
        const CliResult recorded = RunCli(args << image);
        QVERIFY2(recorded.exitCode == 0, qPrintable(recorded.describe()));

        // The list names the four ports of the one run.
        const CliResult list = [&] {
            QProcess p;
            p.start(QStringLiteral(TURNSTILE_SIM_PATH), {"--replay", trace, "--list"});
            p.waitForFinished(kPatienceMs);
            CliResult r;
            r.exitCode = p.exitCode();
            r.out = QString::fromUtf8(p.readAllStandardOutput());
            r.err = QString::fromUtf8(p.readAllStandardError());
            return r;
        }();
        QVERIFY2(list.exitCode == 0, qPrintable(list.describe()));
        QVERIFY2(list.out.startsWith("run 1 (trace line 1): "), qPrintable(list.describe()));
        for (const auto& sim : sims)
            QVERIFY2(list.out.contains("  " + sim->path() + ": "), qPrintable(list.describe()));

        // Without a port the replay says that one must be chosen.
        {
            Sim unchosen;
            QVERIFY(!unchosen.start({"--replay", trace}));
        }

        const QString played = sims[2]->path();
        Sim replay;
        QVERIFY(replay.start({"--quiet", "--replay", trace, "--replay-port", played}));
        QVERIFY(replay.waitForOutput("port " + played + ", run 1 of 1"));
        const CliResult again = RunCli({"flash", "--port", replay.path(), image});
        QVERIFY2(again.exitCode == 0, qPrintable(again.describe() + replay.transcriptText()));
        QVERIFY2(replay.waitForOutput("replay: finished; "), qPrintable(replay.transcriptText()));

        static const QRegularExpression summary(QStringLiteral(
            "replay: finished; (\\d+) of (\\d+) answers sent; (\\d+) of (\\d+) bytes of the program compared, "
            "0 differ, 0 more than the trace; the program sent what the trace holds"));
        const auto m = summary.match(replay.transcriptText());
        QVERIFY2(m.hasMatch(), qPrintable(replay.transcriptText()));
        qInfo().noquote() << m.captured(0);
        QCOMPARE(m.captured(1), m.captured(2));
        QCOMPARE(m.captured(3), m.captured(4));
        // Twelve blocks: a head and its data each, answered; more than that
        // is the start and the end.
        QVERIFY2(m.captured(2).toInt() >= 2 * 12, qPrintable(m.captured(0)));
        QVERIFY2(m.captured(4).toInt() > 12 * 256, qPrintable(m.captured(0)));
    }
};

QTEST_GUILESS_MAIN(CliReplayTest)
#include "tst_cli_replay.moc"
