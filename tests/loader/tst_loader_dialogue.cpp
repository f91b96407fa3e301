// The boot-loader dialogue without a port: the hooks record every write (one
// entry per write, so a message and its payload show as two), every log line and
// every label colour. The test plays the controller and the timers.
#include "crc16.h"
#include "firmware_image.h"
#include "loader_dialogue.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

QString Hex(const QByteArray& b) {
    return b.isEmpty() ? QStringLiteral("(empty)") : QString::fromLatin1(b.toHex(' ').toUpper());
}

QString Writes(const QList<QByteArray>& writes) {
    QStringList out;
    for (const QByteArray& w : writes)
        out << QStringLiteral("[%1]").arg(Hex(w));
    return out.join(QLatin1Char(' '));
}

// Write lists compared write by write; on failure the first difference in hex.
#define COMPARE_WRITES(actual, expected)                                                           \
    do {                                                                                           \
        const QList<QByteArray> a_ = (actual), e_ = (expected);                                    \
        for (qsizetype i_ = 0; i_ < std::min(a_.size(), e_.size()); ++i_)                          \
            QVERIFY2(a_[i_] == e_[i_], qPrintable(QStringLiteral("write %1: actual [%2], expected [%3]") \
                                                      .arg(i_)                                     \
                                                      .arg(Hex(a_[i_]), Hex(e_[i_]))));            \
        QVERIFY2(a_.size() == e_.size(),                                                           \
                 qPrintable(QStringLiteral("%1 writes, expected %2; actual %3, expected %4")      \
                                .arg(a_.size())                                                    \
                                .arg(e_.size())                                                    \
                                .arg(Writes(a_), Writes(e_))));                                    \
    } while (0)

// Block n of the test image: every line and position differ.
std::uint8_t Pattern(int line, int pos) { return std::uint8_t(line * 37 + pos * 11 + 5); }

std::unique_ptr<FirmwareImage> MakeImage(int lines) {
    auto image = std::make_unique<FirmwareImage>();
    for (int n = 0; n < lines; ++n)
        for (int pos = 0; pos < kBlockBytes; ++pos)
            image->Set(n, pos, Pattern(n, pos));
    return image;
}

QByteArray Bytes(int line, int first, int size) {
    QByteArray out;
    for (int pos = first; pos < first + size; ++pos)
        out += char(Pattern(line, pos));
    return out;
}

// The writes the dialogue owes for each step, built from the image's layout.
QList<QByteArray> HeadWrites(int line) {
    QByteArray head = Bytes(line, 0, 10);
    const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t*>(head.constData()), 10);
    return {"GA", head + char(crc & 0xFF) + char(crc >> 8)};
}
QList<QByteArray> CheckAndDataWrites(int line) {
    return {"CR", Bytes(line, 266, 2), "D", Bytes(line, 10, 256)};
}

// Records every hook call. sendThrowsAt makes write number k (from 0) throw.
struct Host {
    QList<QByteArray> writes;
    QStringList log;
    QList<LabelColour> colours;
    int disables = 0;
    int repeatStops = 0;
    int watchdogRestarts = 0;
    int sendThrowsAt = -1;
    int sendCalls = 0;

    LoaderHooks Hooks() {
        LoaderHooks h;
        h.send = [this](const std::uint8_t* data, std::size_t size) {
            if (sendCalls++ == sendThrowsAt)
                throw std::runtime_error("WriteFile function failed");
            writes << QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
        };
        h.log = [this](const std::string& line) { log << QString::fromStdString(line); };
        h.setLabelColour = [this](LabelColour c) { colours << c; };
        h.disableFlashButton = [this] { ++disables; };
        h.stopStartRepeatTimer = [this] { ++repeatStops; };
        h.restartWatchdog = [this] { ++watchdogRestarts; };
        return h;
    }
    QList<QByteArray> TakeWrites() { return std::exchange(writes, {}); }
};

// What the port does: one notification hands over everything waiting; a
// reaction that leaves the handler ends it, and the rest comes with the next.
// Returns how many notifications it took.
int Deliver(LoaderDialogue& d, std::string_view waiting) {
    int notifications = 0;
    while (!waiting.empty()) {
        ++notifications;
        waiting.remove_prefix(d.OnChars(waiting));
    }
    return notifications;
}

// The three ways a controller's text may arrive.
enum class Feed { EachAnswerAlone, ByteByByteWithFailedReads, AllInOneStream };

// A whole loading of n blocks answered "SPM", then "OK" "OW" per block.
void RunLoading(LoaderDialogue& d, int n, Feed feed) {
    std::string answers = "SPM";
    for (int i = 0; i < n; ++i)
        answers += "OKOW";
    switch (feed) {
    case Feed::EachAnswerAlone:
        Deliver(d, "SPM");
        for (int i = 0; i < n; ++i) {
            Deliver(d, "OK");
            Deliver(d, "OW");
        }
        break;
    case Feed::ByteByByteWithFailedReads:
        for (char c : answers) {
            d.OnChar(std::nullopt);
            d.OnChar(c);
        }
        break;
    case Feed::AllInOneStream:
        Deliver(d, answers);
        break;
    }
}

QStringList ProgressLines(std::initializer_list<int> percents) {
    QStringList out;
    for (int p : percents)
        out << QStringLiteral("Loading is %1%").arg(p);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Feed)

class TestLoaderDialogue : public QObject {
    Q_OBJECT

private slots:
    void zeroHeadFrame() {
        // Published frame: a head of ten zero bytes goes out as 47 41 | 00 x10 78 63.
        FirmwareImage image;
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(image, 1);
        QCOMPARE(d.OnChars("SPM"), std::size_t(3));
        COMPARE_WRITES(host.writes,
                       (QList<QByteArray>{"ASP", "GA",
                                          QByteArray::fromHex("00000000000000000000" "7863")}));
    }

    void oneBlock() {
        auto image = MakeImage(1);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 1);
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"ASP"});
        QCOMPARE(host.watchdogRestarts, 0); // sending never restarts it

        QVERIFY(d.OnChars("SPM") == 3);
        QCOMPARE(host.disables, 1);
        QCOMPARE(host.repeatStops, 1);
        COMPARE_WRITES(host.TakeWrites(), HeadWrites(0));

        QVERIFY(d.OnChars("OK") == 2);
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(0));

        QVERIFY(d.OnChar('O') == LoaderDialogue::StepResult::Continue);
        QVERIFY(d.OnChar('W') == LoaderDialogue::StepResult::LeaveHandler);
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"SPE"});
        QCOMPARE(host.log, QStringList{"Loading is finished!!!!"});
        QVERIFY(host.colours.isEmpty()); // never yellow
        QVERIFY(d.Finished());
        QCOMPARE(host.watchdogRestarts, 7);
    }

    void wholeLoadingBytes_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<Feed>("feed");
        for (int n : {1, 2, 8}) {
            QTest::addRow("%d blocks, each answer alone", n) << n << Feed::EachAnswerAlone;
            QTest::addRow("%d blocks, byte by byte with failed reads", n)
                << n << Feed::ByteByByteWithFailedReads;
            QTest::addRow("%d blocks, all answers in one stream", n) << n << Feed::AllInOneStream;
        }
    }
    void wholeLoadingBytes() {
        // Every write of a loading, in order and each on its own.
        QFETCH(int, blocks);
        QFETCH(Feed, feed);
        auto image = MakeImage(blocks);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, blocks);
        RunLoading(d, blocks, feed);

        QList<QByteArray> expected{"ASP"};
        for (int n = 0; n < blocks; ++n)
            expected << HeadWrites(n) << CheckAndDataWrites(n);
        expected << "SPE";
        COMPARE_WRITES(host.writes, expected);
        QCOMPARE(host.log.size(), blocks); // blocks-1 progress lines, then finished
        QCOMPARE(host.log.last(), QStringLiteral("Loading is finished!!!!"));
        QCOMPARE(d.BlockIndex(), blocks);
        QVERIFY(d.Finished());
        QVERIFY(d.LoaderRxBuffer().empty());
    }

    void allInOneStreamLeavesAfterSpmAndLastOw() {
        // "SPM" ends a notification; the rest of the stream needs a second one.
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        QCOMPARE(Deliver(d, "SPMOKOWOKOW"), 2);
    }

    void progress_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("1 block: no progress line") << 1 << QStringList();
        QTest::newRow("2 blocks: 50") << 2 << ProgressLines({50});
        QTest::newRow("8 blocks: 3 of 8 is 38") << 8 << ProgressLines({12, 25, 38, 50, 62, 75, 88});
        QTest::newRow("3 blocks: 33, 67") << 3 << ProgressLines({33, 67});
    }
    void progress() {
        QFETCH(int, blocks);
        QFETCH(QStringList, expected);
        auto image = MakeImage(blocks);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, blocks);
        RunLoading(d, blocks, Feed::EachAnswerAlone);
        QCOMPARE(host.log, expected << "Loading is finished!!!!");
        // Yellow with each progress line, nothing else.
        QCOMPARE(host.colours, QList<LabelColour>(blocks - 1, LabelColour::Yellow));
    }

    void progressAtTheEnds_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("k");
        QTest::addColumn<QString>("line");
        QTest::newRow("200 blocks, first: one half goes to 0") << 200 << 1 << "Loading is 0%";
        QTest::newRow("256 blocks, last: 255 of 256 is 100") << 256 << 255 << "Loading is 100%";
        QTest::newRow("40 blocks, 23rd: 57.5 goes to 58") << 40 << 23 << "Loading is 58%";
        QTest::newRow("200 blocks, 109th: 54.5 goes to 54") << 200 << 109 << "Loading is 54%";
        QTest::newRow("256 blocks, 2nd: 0.78 goes to 1") << 256 << 2 << "Loading is 1%";
    }
    void progressAtTheEnds() {
        QFETCH(int, blocks);
        QFETCH(int, k);
        QFETCH(QString, line);
        auto image = MakeImage(blocks);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, blocks);
        RunLoading(d, blocks, Feed::AllInOneStream);
        QCOMPARE(host.log.size(), blocks);
        QCOMPARE(host.log[k - 1], line);
        QCOMPARE(host.log.last(), QStringLiteral("Loading is finished!!!!"));
    }

    void progressPercentEveryCount() {
        // k*100/n in double precision, rounded half to even, is the reference.
        for (int n = 1; n <= kMaxBlocks; ++n)
            for (int k = 0; k <= n; ++k) {
                const int expected = int(std::nearbyint(k * 100.0 / n));
                if (LoaderDialogue::ProgressPercent(k, n) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 of %2: actual %3, expected %4")
                                         .arg(k)
                                         .arg(n)
                                         .arg(LoaderDialogue::ProgressPercent(k, n))
                                         .arg(expected)));
            }
    }

    void answerSplitAcrossNotifications() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        Deliver(d, "S");
        Deliver(d, "P");
        QVERIFY(host.TakeWrites() == QList<QByteArray>{"ASP"});
        Deliver(d, "M");
        COMPARE_WRITES(host.TakeWrites(), HeadWrites(0));
        Deliver(d, "O");
        QVERIFY(host.writes.isEmpty());
        QCOMPARE(d.LoaderRxBuffer(), std::string("O"));
        Deliver(d, "K");
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(0));
    }

    void okThenOwInOneNotification() {
        auto image = MakeImage(3);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 3);
        Deliver(d, "SPM");
        host.TakeWrites();
        QCOMPARE(d.OnChars("OKOW"), std::size_t(4)); // neither leaves the handler
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0) << HeadWrites(1));
        QCOMPARE(host.log, QStringList{"Loading is 33%"});
        QCOMPARE(d.BlockIndex(), 1);
    }

    void spmAndOkTogether() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        host.TakeWrites();
        QCOMPARE(d.OnChar('S'), LoaderDialogue::StepResult::Continue);
        QCOMPARE(d.OnChar('P'), LoaderDialogue::StepResult::Continue);
        QCOMPARE(d.OnChar('M'), LoaderDialogue::StepResult::LeaveHandler);
        QCOMPARE(d.OnChars("SPMOK"), std::size_t(3));
        // The first SPM sent its GA; the OK is still waiting in the queue.
        host.TakeWrites();
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.OnChars("OK"), std::size_t(2));
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0));
    }

    void aplEmptiesTheBuffer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        QCOMPARE(d.OnChars("APLX"), std::size_t(3));
        QCOMPARE(host.colours, QList<LabelColour>{LabelColour::Green});
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.OnChar('X'), LoaderDialogue::StepResult::Continue);
        QCOMPARE(d.LoaderRxBuffer(), std::string("X"));
    }

    void answerRightBehindAplIsReadWhole_data() {
        QTest::addColumn<Feed>("feed");
        QTest::newRow("one piece") << Feed::AllInOneStream;
        QTest::newRow("byte by byte with failed reads") << Feed::ByteByByteWithFailedReads;
    }
    void answerRightBehindAplIsReadWhole() {
        QFETCH(Feed, feed);
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        const std::string answers = "APLSPM";
        if (feed == Feed::AllInOneStream) {
            QCOMPARE(Deliver(d, answers), 2); // "APL" leaves the handler
        } else {
            for (char c : answers) {
                d.OnChar(std::nullopt);
                d.OnChar(c);
            }
        }
        QCOMPARE(host.colours, QList<LabelColour>{LabelColour::Green});
        QCOMPARE(host.disables, 1);
        COMPARE_WRITES(host.writes, QList<QByteArray>{"ASP"} << HeadWrites(0));
    }

    void okBeforeThisLoadingsFirstHeadSendsNothing() {
        // A finished loading of one image leaves its last block behind; the
        // next loading, of another image, must never send it.
        auto first = MakeImage(2);
        auto second = std::make_unique<FirmwareImage>();
        for (int n = 0; n < 2; ++n)
            for (int pos = 0; pos < kBlockBytes; ++pos)
                second->Set(n, pos, std::uint8_t(~Pattern(n, pos)));
        Host host;
        LoaderDialogue d(host.Hooks());
        Deliver(d, "OK"); // before any loading
        QVERIFY(host.writes.isEmpty());
        d.Start(*first, 2);
        RunLoading(d, 2, Feed::EachAnswerAlone);
        host.TakeWrites();
        d.Start(*second, 2);
        QVERIFY(d.BlockBuffer() == BlockBytes{});
        Deliver(d, "OK");
        Deliver(d, "OK");
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"ASP"});
        QVERIFY(d.LoaderRxBuffer().empty());
        // After this loading's head, "OK" sends this loading's block, and again.
        Deliver(d, "SPM");
        const QByteArray head = host.TakeWrites().value(1);
        QCOMPARE(head.left(10), QByteArray(reinterpret_cast<const char*>(second->Line(0).data()), 10));
        Deliver(d, "OK");
        Deliver(d, "OK");
        const QList<QByteArray> writes = host.TakeWrites();
        QCOMPARE(writes.size(), 8);
        QCOMPARE(writes[1], QByteArray(reinterpret_cast<const char*>(second->Line(0).data()) + 266, 2));
        QCOMPARE(writes[3], QByteArray(reinterpret_cast<const char*>(second->Line(0).data()) + 10, 256));
        QCOMPARE(writes.mid(4), writes.mid(0, 4));
    }

    void strayCharacterSpoilsAnswer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        Deliver(d, "SPM");
        host.TakeWrites();
        Deliver(d, "xOK");
        QVERIFY(host.writes.isEmpty());
        QCOMPARE(d.LoaderRxBuffer(), std::string("xOK"));
        Deliver(d, "O");
        QVERIFY(d.LoaderRxBuffer().empty());
        Deliver(d, "OK"); // the next clean answer works again
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0));
    }

    void answersAreCaseSensitive() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        Deliver(d, "spm");
        Deliver(d, "ok");
        QCOMPARE(host.writes, QList<QByteArray>{"ASP"});
        QCOMPARE(host.disables, 0);
    }

    void complaints_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("NC: head check wrong") << QByteArray("NC") << "Wrong CRC Gamm!!";
        QTest::newRow("ND: data check wrong") << QByteArray("ND") << "Wrong CRC DATA!!";
        QTest::newRow("NW: programming failed") << QByteArray("NW") << "Error Programm Data!!";
    }
    void complaints() {
        QFETCH(QByteArray, answer);
        QFETCH(QString, line);
        auto image = MakeImage(4);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 4);
        Deliver(d, "SPMOKOW");
        host.TakeWrites();
        host.log.clear();
        Deliver(d, answer.toStdString());
        QCOMPARE(host.log, QStringList{line});
        QVERIFY(host.writes.isEmpty()); // nothing is sent again
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.BlockIndex(), 1);
    }

    void watchdogRestartedByEveryReceivedCharacter() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        QCOMPARE(host.watchdogRestarts, 0);
        d.OnChar('S');
        d.OnChar(std::nullopt); // a failed read still counts as a step
        QCOMPARE(host.watchdogRestarts, 2);
        QCOMPARE(d.LoaderRxBuffer(), std::string("S"));
        d.OnStartRepeatTick(true);
        QCOMPARE(host.watchdogRestarts, 2);
    }

    void startRepeat_data() {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::newRow("port open: ASP again") << true << QList<QByteArray>{"ASP"};
        QTest::newRow("port closed: nothing") << false << QList<QByteArray>{};
    }
    void startRepeat() {
        QFETCH(bool, portOpen);
        QFETCH(QList<QByteArray>, writes);
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        host.TakeWrites();
        Deliver(d, "SP");
        d.OnStartRepeatTick(portOpen);
        QVERIFY(d.LoaderRxBuffer().empty());
        COMPARE_WRITES(host.writes, writes);
        // The "SP" is gone: an "M" alone is no answer.
        Deliver(d, "M");
        QCOMPARE(host.disables, 0);
    }

    void startClearsBuffer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        Deliver(d, "SP");
        d.Start(*image, 2);
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.BlockIndex(), 0);
        QCOMPARE(d.BlockCount(), 2);
        QVERIFY(d.Started());
    }

    void startRefusesBadBlockCount_data() {
        QTest::addColumn<int>("blocks");
        QTest::newRow("0") << 0;
        QTest::newRow("257") << 257;
        QTest::newRow("-1") << -1;
    }
    void startRefusesBadBlockCount() {
        QFETCH(int, blocks);
        FirmwareImage image;
        Host host;
        LoaderDialogue d(host.Hooks());
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, d.Start(image, blocks));
        QVERIFY(host.writes.isEmpty());
        QVERIFY(!d.Started());
    }

    void throwingSend_data() {
        // Write k of the loading of 3 blocks throws: 0 ASP, 1-2 GA of block 0,
        // 3-6 CR/D of block 0, 7-8 GA of block 1 ... 19 SPE.
        QTest::addColumn<int>("throwAt");
        QTest::addColumn<QByteArray>("answers"); // fed until the throw
        QTest::addColumn<int>("blockIndex");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("ASP at the start") << 0 << QByteArray() << 0 << QStringList();
        QTest::newRow("GA name") << 1 << QByteArray("SPM") << 0 << QStringList();
        QTest::newRow("GA payload") << 2 << QByteArray("SPM") << 0 << QStringList();
        QTest::newRow("CR name") << 3 << QByteArray("SPMOK") << 0 << QStringList();
        QTest::newRow("D payload") << 6 << QByteArray("SPMOK") << 0 << QStringList();
        QTest::newRow("GA of block 1 after OW")
            << 7 << QByteArray("SPMOKOW") << 1 << QStringList{"Loading is 33%"};
        QTest::newRow("SPE after the last OW")
            << 19 << QByteArray("SPMOKOWOKOWOKOW") << 3
            << QStringList{"Loading is 33%", "Loading is 67%", "Loading is finished!!!!"};
    }
    void throwingSend() {
        // The port's error leaves the operation; the state is as if the write had
        // gone out, and the dialogue goes on sanely with a working port.
        QFETCH(int, throwAt);
        QFETCH(QByteArray, answers);
        QFETCH(int, blockIndex);
        QFETCH(QStringList, log);
        auto image = MakeImage(3);
        Host host;
        host.sendThrowsAt = throwAt;
        LoaderDialogue d(host.Hooks());
        bool thrown = false;
        try {
            d.Start(*image, 3);
            Deliver(d, answers.toStdString());
        } catch (const std::runtime_error& e) {
            thrown = true;
            QCOMPARE(QByteArray(e.what()), QByteArray("WriteFile function failed"));
        }
        QVERIFY(thrown);
        QCOMPARE(host.writes.size(), throwAt);
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.BlockIndex(), blockIndex);
        QCOMPARE(host.log, log);
        QVERIFY(d.Started());

        // The next answers are handled as usual: "OK" sends the block taken so far
        // (none before the first "SPM").
        if (blockIndex < 3) {
            host.TakeWrites();
            Deliver(d, "OK");
            const QList<QByteArray> expected =
                throwAt == 0 ? QList<QByteArray>{} : CheckAndDataWrites(blockIndex);
            COMPARE_WRITES(host.writes, expected);
        }
        const std::optional<std::string> end = d.OnWatchdogEnd();
        if (d.Finished()) {
            QVERIFY(!end);
        } else {
            QVERIFY(end);
            QCOMPARE(QString::fromStdString(*end),
                     QStringLiteral("Загрузка прервана: подтверждено блоков %1 из 3").arg(blockIndex));
        }
    }

    void watchdogEndReportsBrokenOffLoading() {
        auto image = MakeImage(8);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 8);
        Deliver(d, "SPM");
        for (int i = 0; i < 3; ++i)
            Deliver(d, "OKOW");
        Deliver(d, "OK"); // block 3 sent, never confirmed
        const std::optional<std::string> end = d.OnWatchdogEnd();
        QVERIFY(end);
        QCOMPARE(QString::fromStdString(*end),
                 QStringLiteral("Загрузка прервана: подтверждено блоков 3 из 8"));
        QVERIFY(!d.OnWatchdogEnd()); // that loading has ended
        QCOMPARE(host.log, ProgressLines({12, 25, 38})); // the line is the caller's to add
    }

    void watchdogEndWithoutAnyAnswer() {
        auto image = MakeImage(5);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 5);
        const std::optional<std::string> end = d.OnWatchdogEnd();
        QVERIFY(end);
        QCOMPARE(QString::fromStdString(*end),
                 QStringLiteral("Загрузка прервана: подтверждено блоков 0 из 5"));
    }

    void watchdogEndAfterFinishedLoading() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        RunLoading(d, 2, Feed::AllInOneStream);
        QVERIFY(!d.OnWatchdogEnd());
    }

    void watchdogEndWithoutStart() {
        // A refused file: the watchdog still ends the attempt, with nothing to report,
        // also after an earlier loading that finished or broke off.
        Host host;
        LoaderDialogue d(host.Hooks());
        QVERIFY(!d.OnWatchdogEnd());
        auto image = MakeImage(2);
        d.Start(*image, 2);
        QVERIFY(d.OnWatchdogEnd());
        QVERIFY(!d.OnWatchdogEnd());
    }

    void nextLoadingStartsAfresh() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        RunLoading(d, 2, Feed::EachAnswerAlone);
        QVERIFY(!d.OnWatchdogEnd());
        host.TakeWrites();
        d.Start(*image, 2);
        QVERIFY(!d.Finished());
        QCOMPARE(d.BlockIndex(), 0);
        Deliver(d, "SPM");
        COMPARE_WRITES(host.writes, QList<QByteArray>{"ASP"} << HeadWrites(0));
        QVERIFY(d.OnWatchdogEnd());
    }

    void answersAfterTheLastBlock() {
        // The reactions do not depend on the phase: OK resends the last block's
        // check and data, OW finishes again. SPM has no block left to send.
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 2);
        RunLoading(d, 2, Feed::EachAnswerAlone);
        host.TakeWrites();
        host.log.clear();
        Deliver(d, "OK");
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(1));
        Deliver(d, "OW");
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"SPE"});
        QCOMPARE(host.log, QStringList{"Loading is finished!!!!"});
        QCOMPARE(d.OnChars("SPMOK"), std::size_t(3));
        QVERIFY(host.writes.isEmpty());
        QCOMPARE(host.disables, 2);
        QVERIFY(d.LoaderRxBuffer().empty());
    }

    void spmAfterAFullImageReadsNothingBeyondTheStore() {
        auto image = MakeImage(256);
        Host host;
        LoaderDialogue d(host.Hooks());
        d.Start(*image, 256);
        RunLoading(d, 256, Feed::AllInOneStream);
        QCOMPARE(d.BlockIndex(), 256);
        host.TakeWrites();
        Deliver(d, "SPM");
        QVERIFY(host.writes.isEmpty());
    }

    void labelColours() {
        const auto rgb = [](LabelColour c) {
            const LabelRgb v = RgbOf(c);
            return QList<int>{v.red, v.green, v.blue};
        };
        QCOMPARE(rgb(LabelColour::Green), (QList<int>{0, 128, 0}));
        QCOMPARE(rgb(LabelColour::Yellow), (QList<int>{255, 255, 0}));
        QCOMPARE(rgb(LabelColour::Red), (QList<int>{255, 0, 0}));
    }
};

QTEST_GUILESS_MAIN(TestLoaderDialogue)
#include "tst_loader_dialogue.moc"
