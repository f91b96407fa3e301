// The boot-loader dialogue without a port: every write (one entry per write,
// so a message and its payload show as two) and every event are recorded. The
// test plays the controller and the timers. The events' words are in
// tst_loader_texts.
#include "crc16.h"
#include "firmware_image.h"
#include "loader_dialogue.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Renders a write as upper-case hex bytes separated by spaces, for example "47 41" for "GA". An
// empty write shows as "(empty)" so a missing payload is still visible in a failure message.
QString Hex(const QByteArray& b) {
    return b.isEmpty() ? QStringLiteral("(empty)") : QString::fromLatin1(b.toHex(' ').toUpper());
}

// Joins every write as "[..]" groups, so COMPARE_WRITES can print both whole lists when their
// lengths differ.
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

// Fills the first `lines` lines of a fresh image across all kBlockBytes positions with Pattern.
// Pattern is taken mod 256, so Pattern(3, 20) = 111 + 220 + 5 = 336 stores 80.
std::unique_ptr<FirmwareImage> MakeImage(int lines) {
    auto image = std::make_unique<FirmwareImage>();
    for (int n = 0; n < lines; ++n)
        for (int pos = 0; pos < kBlockBytes; ++pos)
            image->Set(n, pos, Pattern(n, pos));
    return image;
}

// Rebuilds `size` bytes of line `line` starting at `first` from Pattern alone, without reading the
// image. An expected write therefore does not depend on how FirmwareImage stores its bytes.
QByteArray Bytes(int line, int first, int size) {
    QByteArray out;
    for (int pos = first; pos < first + size; ++pos)
        out += char(Pattern(line, pos));
    return out;
}

// The writes the dialogue owes for each step, built from the image's layout.
QList<QByteArray> HeadWrites(int line) {
    // The head is bytes 0 to 9 of the line. The check bytes read from 266 and the data from 10 to
    // 265 are taken by CheckAndDataWrites below.
    QByteArray head = Bytes(line, 0, 10);
    // The CRC covers exactly the ten head bytes that go out.
    const std::uint16_t crc = Crc16(reinterpret_cast<const std::uint8_t*>(head.constData()), 10);
    // The CRC follows the head low byte first. In zeroHeadFrame, ten zero bytes give "78 63", so
    // the value 0x6378 is sent as 78 then 63.
    return {"GA", head + char(crc & 0xFF) + char(crc >> 8)};
}
QList<QByteArray> CheckAndDataWrites(int line) {
    // A step owes four separate writes: the "CR" name, the 2 check bytes at positions 266 to 267,
    // the "D" name, then 256 data bytes from position 10.
    return {"CR", Bytes(line, 266, 2), "D", Bytes(line, 10, 256)};
}

// Plays the session's part: performs each step's writes in order (a write
// that throws ends the step, as a failing port does) and records them, one
// entry per write, with every event. sendThrowsAt makes write number k (from
// 0) throw.
struct Host {
    // Every write that went out, in order. A write that throws is not added.
    QList<QByteArray> writes;
    // Events are added before the step's writes are attempted, so an event stays recorded even
    // when one of its writes throws.
    QList<LoaderEvent> events;
    // Includes the empty reads fed as std::nullopt, since those are handed to OnChar too.
    int chars = 0; // characters fed: each restarts the session's watchdog
    // Index in sendCalls at which Send throws; -1 never matches, so nothing throws.
    int sendThrowsAt = -1;
    // Counts attempted writes, including the one that throws. After a throw at k, `writes` holds
    // exactly k entries.
    int sendCalls = 0;

    // Writes a step's entries one by one. A throw stops the loop, so the later writes of that step
    // are neither attempted nor recorded.
    void Send(const std::vector<LoaderWrite>& step) {
        for (const LoaderWrite& w : step) {
            if (sendCalls++ == sendThrowsAt)
                throw std::runtime_error("WriteFile function failed");
            // Copies the raw bytes into a QByteArray so writes compare as byte strings. An
            // embedded zero byte is kept because the size is given explicitly.
            writes << QByteArray(reinterpret_cast<const char*>(w.data()), qsizetype(w.size()));
        }
    }
    // Sends whatever Start returns. If Start throws, as it does for a bad block count, nothing is
    // written.
    void Start(LoaderDialogue& d, const FirmwareImage& image, int blocks) {
        Send(d.Start(image, blocks));
    }
    // One character; true when the step leaves the handler.
    bool Char(LoaderDialogue& d, std::optional<char> ch) {
        // OnChar is always called, even for std::nullopt, which stands for a read that returned no
        // character.
        LoaderStep step = d.OnChar(ch);
        ++chars;
        if (step.event) events << *step.event;
        Send(step.writes);
        // Writes are sent before this returns. The caller learns about leaving only after the
        // step's writes have gone out.
        return step.leaveHandler;
    }
    // Characters until one leaves the handler; how many were handled.
    std::size_t Chars(LoaderDialogue& d, std::string_view text) {
        // Counts the characters handled, including the one that left the handler. For "SPMOK" with
        // a ready loading the result is 3, and "OK" is left for the caller.
        std::size_t handled = 0;
        while (handled < text.size())
            if (Char(d, text[handled++])) break;
        return handled;
    }
    // A start-repeat tick sends whatever the dialogue returns for the given port state. The
    // dialogue's reaction is tested in startRepeat.
    void Tick(LoaderDialogue& d, bool portOpen) { Send(d.OnStartRepeatTick(portOpen)); }
    // Counts recorded events of one kind only, ignoring their block numbers.
    int Count(LoaderEventKind kind) const {
        return int(std::count_if(events.begin(), events.end(),
                                 [kind](const LoaderEvent& e) { return e.kind == kind; }));
    }
    // Hands back the writes so far and empties the list, so the next check sees only later writes.
    QList<QByteArray> TakeWrites() { return std::exchange(writes, {}); }
};

// What the port does: one notification hands over everything waiting; a
// reaction that leaves the handler ends it, and the rest comes with the next.
// Returns how many notifications it took.
int Deliver(Host& host, LoaderDialogue& d, std::string_view waiting) {
    // Each pass is one notification. Chars handles at least one character of a non-empty text, so
    // the loop always ends.
    int notifications = 0;
    while (!waiting.empty()) {
        ++notifications;
        // Drops exactly what was handled. With 2 blocks, "SPMOKOWOKOW" goes 3 then 8, which is two
        // notifications.
        waiting.remove_prefix(host.Chars(d, waiting));
    }
    return notifications;
}

// The three ways a controller's text may arrive.
enum class Feed { EachAnswerAlone, ByteByByteWithFailedReads, AllInOneStream };

// A whole loading of n blocks answered "SPM", then "OK" "OW" per block.
void RunLoading(Host& host, LoaderDialogue& d, int n, Feed feed) {
    // The full answer text is needed only for the two streamed feeds. EachAnswerAlone builds its
    // pieces directly.
    std::string answers = "SPM";
    for (int i = 0; i < n; ++i)
        answers += "OKOW";
    switch (feed) {
    case Feed::EachAnswerAlone:
        // Each answer is its own notification, so any leaving step ends exactly at an answer
        // boundary.
        Deliver(host, d, "SPM");
        for (int i = 0; i < n; ++i) {
            Deliver(host, d, "OK");
            Deliver(host, d, "OW");
        }
        break;
    case Feed::ByteByByteWithFailedReads:
        for (char c : answers) {
            // An empty read before every character must change nothing in the dialogue's answer
            // matching.
            host.Char(d, std::nullopt);
            host.Char(d, c);
        }
        break;
    case Feed::AllInOneStream:
        // One text for the whole loading. Deliver splits it wherever a step leaves the handler.
        Deliver(host, d, answers);
        break;
    }
}

// Builders for expected events. Finished(n) carries n twice, matching the block count and the
// confirmed count at the end.
LoaderEvent Ready() { return {LoaderEventKind::BootLoaderReady}; }
LoaderEvent Confirmed(int k, int n) { return {LoaderEventKind::BlockConfirmed, k, n}; }
LoaderEvent Finished(int n) { return {LoaderEventKind::Finished, n, n}; }

// Confirmed k of n for each k given.
QList<LoaderEvent> Progress(std::initializer_list<int> ks, int n) {
    // The order of ks is kept, so Progress({1, 2}, 3) expects Confirmed(1, 3) then Confirmed(2,
    // 3).
    QList<LoaderEvent> out;
    for (int k : ks)
        out << Confirmed(k, n);
    return out;
}

// The events of a loading without the boot loader's "SPM".
QList<LoaderEvent> WithoutReady(QList<LoaderEvent> events) {
    // Removes every BootLoaderReady, however many there are, so the remaining events can be
    // counted per block.
    events.removeAll(Ready());
    return events;
}

} // namespace

// QFETCH and addColumn need these types registered as Qt metatypes, including the enums and
// LoaderEvent.
Q_DECLARE_METATYPE(Feed)
Q_DECLARE_METATYPE(LoaderEvent)
Q_DECLARE_METATYPE(LoaderEventKind)
Q_DECLARE_METATYPE(LoaderRefusal)

class TestLoaderDialogue : public QObject {
    Q_OBJECT

private slots:
    // The image is default-constructed and never Set, so its first head is all zeros. The expected
    // CRC bytes can then be written out literally.
    void zeroHeadFrame() {
        // Published frame: a head of ten zero bytes goes out as 47 41 | 00 x10 78 63.
        FirmwareImage image;
        Host host;
        LoaderDialogue d;
        host.Start(d, image, 1);
        // "SPM" leaves the handler on its third character, so all three are handled in one call.
        QCOMPARE(host.Chars(d, "SPM"), std::size_t(3));
        COMPARE_WRITES(host.writes,
                       (QList<QByteArray>{"ASP", "GA",
                                          QByteArray::fromHex("00000000000000000000" "7863")}));
    }

    // Follows a single block step by step: start, ready, head, check and data, then the finish.
    void oneBlock() {
        auto image = MakeImage(1);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 1);
        // Start alone sends "ASP" and produces no event.
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"ASP"});
        QCOMPARE(host.events, QList<LoaderEvent>{});

        // The whole "SPM" answer is needed before the first head goes out, as HeadWrites(0).
        QVERIFY(host.Chars(d, "SPM") == 3);
        QCOMPARE(host.events, QList<LoaderEvent>{Ready()});
        COMPARE_WRITES(host.TakeWrites(), HeadWrites(0));

        // "OK" sends the check and data of the block whose head was sent last.
        QVERIFY(host.Chars(d, "OK") == 2);
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(0));

        // "O" alone is only half an answer and does not leave the handler. "W" completes "OW",
        // which here is the last block and leaves the handler.
        QVERIFY(host.Char(d, 'O') == false);
        QVERIFY(host.Char(d, 'W') == true);
        // After the last block's "OW", "SPE" is sent.
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"SPE"});
        // No progress before the end: the label never turns yellow.
        QCOMPARE(host.events, (QList<LoaderEvent>{Ready(), Finished(1)}));
        QVERIFY(d.Finished());
        // 3 + 2 + 2 = 7 characters, one per OnChar call. No empty reads were fed here.
        QCOMPARE(host.chars, 7);
    }

    // Every block count is run with each of the three Feed ways, giving nine rows.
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
        LoaderDialogue d;
        host.Start(d, *image, blocks);
        RunLoading(host, d, blocks, feed);

        // The expected writes are "ASP", then per block the head writes followed by the check and
        // data writes, then "SPE". Each message and payload is a separate entry.
        QList<QByteArray> expected{"ASP"};
        for (int n = 0; n < blocks; ++n)
            expected << HeadWrites(n) << CheckAndDataWrites(n);
        expected << "SPE";
        COMPARE_WRITES(host.writes, expected);
        // One event per block once Ready is removed: Confirmed for blocks 1 to n-1 and Finished
        // for the last one.
        QCOMPARE(WithoutReady(host.events).size(), blocks); // blocks-1 confirmed, then finished
        QCOMPARE(host.events.last(), Finished(blocks));
        QCOMPARE(d.BlockIndex(), blocks);
        QVERIFY(d.Finished());
        // No half answer is left over, whichever way the text arrived.
        QVERIFY(d.LoaderRxBuffer().empty());
    }

    void allInOneStreamLeavesAfterSpmAndLastOw() {
        // "SPM" ends a notification; the rest of the stream needs a second one.
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        // "SPM" leaves after 3 characters. The remaining 8 run through both non-leaving steps up
        // to the last "OW", which also leaves but ends the text.
        QCOMPARE(Deliver(host, d, "SPMOKOWOKOW"), 2);
    }

    void notificationsAsThePortMakesThem_data() {
        // Pieces as they reach the port; each notification offers everything
        // waiting, and what a leaving step left behind comes in the next one.
        QTest::addColumn<QByteArray>("before"); // handled first, not counted
        QTest::addColumn<QList<QByteArray>>("pieces");
        // One entry per Chars call. A piece that a leaving step cuts short produces more than one
        // entry.
        QTest::addColumn<QList<int>>("counts"); // characters offered by each notification
        using Pieces = QList<QByteArray>;
        // Each row uses a loading of 2 blocks. Only "SPM" and the last "OW" leave the handler, and
        // so do "APL" answers.
        QTest::newRow("answer by answer")
            << QByteArray() << Pieces{"SPM", "OK", "OW", "OK", "OW"} << QList<int>{3, 2, 2, 2, 2};
        QTest::newRow("byte by byte") << QByteArray()
                                      << Pieces{"S", "P", "M", "O", "K", "O", "W", "O", "K", "O", "W"}
                                      << QList<int>(11, 1);
        QTest::newRow("answers split across pieces")
            << QByteArray() << Pieces{"S", "PMO", "KOW", "O", "KOW"} << QList<int>{1, 3, 1, 3, 1, 3};
        QTest::newRow("SPM and OK together")
            << QByteArray() << Pieces{"SPMOK", "OW", "OKOW"} << QList<int>{5, 2, 2, 4};
        QTest::newRow("whole dialogue in one piece")
            << QByteArray() << Pieces{"SPMOKOWOKOW"} << QList<int>{11, 8};
        // With "SPM" already handled, "APL" leaves the handler after its 3 characters.
        QTest::newRow("APL, then OK") << QByteArray("SPM") << Pieces{"APL", "OK"} << QList<int>{3, 2};
        QTest::newRow("APL and OK together") << QByteArray("SPM") << Pieces{"APLOK"} << QList<int>{5, 2};
        // "APL" leaves first, and the 3 characters of "SPM" are offered in the next notification.
        QTest::newRow("APL and SPM together") << QByteArray() << Pieces{"APLSPM"} << QList<int>{6, 3};
    }
    void notificationsAsThePortMakesThem() {
        QFETCH(QByteArray, before);
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QList<int>, counts);
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        Deliver(host, d, before.toStdString());
        QList<int> offered;
        for (const QByteArray& piece : pieces) {
            std::string waiting = piece.toStdString();
            while (!waiting.empty()) {
                offered << int(waiting.size());
                // What the step left behind is offered again at once, as the next notification. It
                // does not wait for the following piece.
                waiting.erase(0, host.Chars(d, waiting));
            }
        }
        QCOMPARE(offered, counts);
    }

    void progress_data() {
        QTest::addColumn<int>("blocks");
        QTest::addColumn<QList<LoaderEvent>>("expected");
        // A single block yields no Confirmed event at all, only Ready and Finished.
        QTest::newRow("1 block: no progress") << 1 << QList<LoaderEvent>();
        QTest::newRow("2 blocks") << 2 << Progress({1}, 2);
        QTest::newRow("8 blocks") << 8 << Progress({1, 2, 3, 4, 5, 6, 7}, 8);
        QTest::newRow("3 blocks") << 3 << Progress({1, 2}, 3);
    }
    void progress() {
        QFETCH(int, blocks);
        QFETCH(QList<LoaderEvent>, expected);
        auto image = MakeImage(blocks);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, blocks);
        RunLoading(host, d, blocks, Feed::EachAnswerAlone);
        // Ready comes first, then the progress for blocks 1 to n-1, then Finished(n). The
        // operators build this list left to right.
        QCOMPARE(host.events, QList<LoaderEvent>{Ready()} + expected << Finished(blocks));
    }

    void progressAtTheEnds_data() {
        // Their per cent lines are in tst_loader_texts.
        QTest::addColumn<int>("blocks");
        QTest::addColumn<int>("k");
        // Rows pick early, middle and last-but-one blocks of large loadings, all fed as one
        // stream.
        QTest::newRow("200 blocks, first") << 200 << 1;
        QTest::newRow("256 blocks, last but one") << 256 << 255;
        QTest::newRow("40 blocks, 23rd") << 40 << 23;
        QTest::newRow("200 blocks, 109th") << 200 << 109;
        QTest::newRow("256 blocks, 2nd") << 256 << 2;
    }
    void progressAtTheEnds() {
        QFETCH(int, blocks);
        QFETCH(int, k);
        auto image = MakeImage(blocks);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, blocks);
        RunLoading(host, d, blocks, Feed::AllInOneStream);
        const QList<LoaderEvent> events = WithoutReady(host.events);
        // Confirmed k sits at index k-1 once Ready is removed, because every block but the last
        // yields exactly one event.
        QCOMPARE(events.size(), blocks);
        QCOMPARE(events[k - 1], Confirmed(k, blocks));
        QCOMPARE(events.last(), Finished(blocks));
    }

    void progressPercentEveryCount() {
        // k*100/n in double precision, rounded half to even, is the reference.
        for (int n = 1; n <= kMaxBlocks; ++n)
            for (int k = 0; k <= n; ++k) {
                // nearbyint uses the current rounding mode, which by default rounds half to even.
                // For 1 of 8, 12.5 gives 12; for 3 of 8, 37.5 gives 38.
                const int expected = int(std::nearbyint(k * 100.0 / n));
                // Every pair from 0 to n for every count up to kMaxBlocks is checked. The first
                // mismatch fails with its numbers.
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
        LoaderDialogue d;
        host.Start(d, *image, 2);
        Deliver(host, d, "S");
        Deliver(host, d, "P");
        // "SP" split over two notifications sends nothing and is kept for the third.
        QVERIFY(host.TakeWrites() == QList<QByteArray>{"ASP"});
        Deliver(host, d, "M");
        COMPARE_WRITES(host.TakeWrites(), HeadWrites(0));
        Deliver(host, d, "O");
        QVERIFY(host.writes.isEmpty());
        // A half answer survives the end of a notification in the receive buffer.
        QCOMPARE(d.LoaderRxBuffer(), std::string("O"));
        Deliver(host, d, "K");
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(0));
    }

    void okThenOwInOneNotification() {
        auto image = MakeImage(3);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 3);
        Deliver(host, d, "SPM");
        host.TakeWrites();
        // With 3 blocks, the first "OW" confirms block 1 and sends the next head straight away.
        QCOMPARE(host.Chars(d, "OKOW"), std::size_t(4)); // neither leaves the handler
        // CheckAndDataWrites returns a fresh list, and << appends block 1's head writes, giving
        // eight entries.
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0) << HeadWrites(1));
        QCOMPARE(host.events, (QList<LoaderEvent>{Ready(), Confirmed(1, 3)}));
        // The index counts confirmed blocks, so it moves from 0 to 1 on the first "OW".
        QCOMPARE(d.BlockIndex(), 1);
    }

    void spmAndOkTogether() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        host.TakeWrites();
        // Only the third character completes "SPM" and leaves the handler.
        QCOMPARE(host.Char(d, 'S'), false);
        QCOMPARE(host.Char(d, 'P'), false);
        QCOMPARE(host.Char(d, 'M'), true);
        // The second "SPM" also leaves after 3 characters, so its "OK" is not handled in this
        // call.
        QCOMPARE(host.Chars(d, "SPMOK"), std::size_t(3));
        // The first SPM sent its GA; the OK is still waiting in the queue.
        host.TakeWrites();
        // A leaving answer empties the buffer, so nothing of the first "SPM" remains.
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(host.Chars(d, "OK"), std::size_t(2));
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0));
    }

    void aplEmptiesTheBuffer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        // "APL" leaves the handler, so the "X" behind it is not handled.
        QCOMPARE(host.Chars(d, "APLX"), std::size_t(3));
        QCOMPARE(host.events, QList<LoaderEvent>{{LoaderEventKind::Applied}});
        QVERIFY(d.LoaderRxBuffer().empty());
        // A character that matches no answer does not leave the handler and stays in the buffer.
        QCOMPARE(host.Char(d, 'X'), false);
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
        LoaderDialogue d;
        host.Start(d, *image, 2);
        const std::string answers = "APLSPM";
        // Both ways must yield Applied and then Ready. When streamed, the "SPM" arrives in the
        // second notification.
        if (feed == Feed::AllInOneStream) {
            QCOMPARE(Deliver(host, d, answers), 2); // "APL" leaves the handler
        } else {
            for (char c : answers) {
                host.Char(d, std::nullopt);
                host.Char(d, c);
            }
        }
        QCOMPARE(host.events, (QList<LoaderEvent>{{LoaderEventKind::Applied}, Ready()}));
        // "APL" sends nothing, and "SPM" sends block 0's head.
        COMPARE_WRITES(host.writes, QList<QByteArray>{"ASP"} << HeadWrites(0));
    }

    void okBeforeThisLoadingsFirstHeadSendsNothing() {
        // A finished loading of one image leaves its last block behind; the
        // next loading, of another image, must never send it.
        auto first = MakeImage(2);
        // Each byte is the bitwise complement of the first image's byte at the same place. Every
        // byte differs, so a leftover block from the first loading would show.
        auto second = std::make_unique<FirmwareImage>();
        for (int n = 0; n < 2; ++n)
            for (int pos = 0; pos < kBlockBytes; ++pos)
                second->Set(n, pos, std::uint8_t(~Pattern(n, pos)));
        Host host;
        LoaderDialogue d;
        // "OK" before any Start sends nothing.
        Deliver(host, d, "OK"); // before any loading
        QVERIFY(host.writes.isEmpty());
        host.Start(d, *first, 2);
        RunLoading(host, d, 2, Feed::EachAnswerAlone);
        host.TakeWrites();
        host.Start(d, *second, 2);
        // Start zeroes the block buffer, so the first loading's last block is gone.
        QVERIFY(d.BlockBuffer() == BlockBytes{});
        Deliver(host, d, "OK");
        // Before this loading's "SPM", "OK" sends nothing, however often it comes.
        Deliver(host, d, "OK");
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"ASP"});
        QVERIFY(d.LoaderRxBuffer().empty());
        // After this loading's head, "OK" sends this loading's block, and again.
        Deliver(host, d, "SPM");
        // Entry 0 is "GA". Entry 1 is the head payload, whose first 10 bytes must come from the
        // second image.
        const QByteArray head = host.TakeWrites().value(1);
        QCOMPARE(head.left(10), QByteArray(reinterpret_cast<const char*>(second->Line(0).data()), 10));
        Deliver(host, d, "OK");
        Deliver(host, d, "OK");
        const QList<QByteArray> writes = host.TakeWrites();
        // Two "OK"s give the four check-and-data writes twice.
        QCOMPARE(writes.size(), 8);
        QCOMPARE(writes[1], QByteArray(reinterpret_cast<const char*>(second->Line(0).data()) + 266, 2));
        QCOMPARE(writes[3], QByteArray(reinterpret_cast<const char*>(second->Line(0).data()) + 10, 256));
        // The second "OK" resends the same block unchanged.
        QCOMPARE(writes.mid(4), writes.mid(0, 4));
    }

    void strayCharacterSpoilsAnswer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        Deliver(host, d, "SPM");
        host.TakeWrites();
        // The stray "x" keeps "xOK" from matching, so no writes go out and all three characters
        // stay buffered.
        Deliver(host, d, "xOK");
        QVERIFY(host.writes.isEmpty());
        QCOMPARE(d.LoaderRxBuffer(), std::string("xOK"));
        Deliver(host, d, "O");
        // The spoiled buffer is gone after the next character, so a following clean answer is
        // matched from its start.
        QVERIFY(d.LoaderRxBuffer().empty());
        Deliver(host, d, "OK"); // the next clean answer works again
        COMPARE_WRITES(host.writes, CheckAndDataWrites(0));
    }

    void answersAreCaseSensitive() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        Deliver(host, d, "spm");
        Deliver(host, d, "ok");
        // Lower-case answers match nothing. Only the "ASP" from Start has gone out.
        QCOMPARE(host.writes, QList<QByteArray>{"ASP"});
        QVERIFY(host.events.isEmpty());
    }

    void complaints_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<LoaderEventKind>("event");
        QTest::addColumn<LoaderRefusal>("refusal");
        // Each refusal answer maps to its own event and to the refusal the watchdog reports later.
        QTest::newRow("NC: head check wrong")
            << QByteArray("NC") << LoaderEventKind::HeadRefused << LoaderRefusal::Head;
        QTest::newRow("ND: data check wrong")
            << QByteArray("ND") << LoaderEventKind::DataRefused << LoaderRefusal::Data;
        QTest::newRow("NW: programming failed")
            << QByteArray("NW") << LoaderEventKind::WriteRefused << LoaderRefusal::Write;
    }
    void complaints() {
        QFETCH(QByteArray, answer);
        QFETCH(LoaderEventKind, event);
        QFETCH(LoaderRefusal, refusal);
        auto image = MakeImage(4);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 4);
        // After the first block is confirmed, a refusal of block index 1 of 4 is tested.
        Deliver(host, d, "SPMOKOW");
        host.TakeWrites();
        host.events.clear();
        Deliver(host, d, answer.toStdString());
        QCOMPARE(host.events, QList<LoaderEvent>{{event}});
        // A refusal only reports. The dialogue does not resend anything by itself.
        QVERIFY(host.writes.isEmpty()); // nothing is sent again
        QVERIFY(d.LoaderRxBuffer().empty());
        // The refusal does not change the count of confirmed blocks.
        QCOMPARE(d.BlockIndex(), 1);
        // The watchdog ends it with the refusal as the cause.
        QCOMPARE(d.OnWatchdogEnd(), (LoaderOutcome{LoaderOutcome::Kind::BrokenOff, 1, 4,
                                                   LoaderCause::BlockRefused, refusal}));
    }

    void answerAfterARefusalClearsIt() {
        // The boot loader went on by itself after refusing: it stopped later,
        // not on the refusal.
        auto image = MakeImage(4);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 4);
        // After "ND", the "OKOW" confirms block 1. The refusal is then no longer the reported
        // cause, and the cause becomes BootLoaderStopped.
        Deliver(host, d, "SPMNDOKOW");
        QCOMPARE(d.OnWatchdogEnd(), (LoaderOutcome{LoaderOutcome::Kind::BrokenOff, 1, 4,
                                                   LoaderCause::BootLoaderStopped}));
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
        LoaderDialogue d;
        host.Start(d, *image, 2);
        host.TakeWrites();
        // "SP" is a half answer, left in the buffer when the tick comes.
        Deliver(host, d, "SP");
        // The tick empties the buffer whether the port is open or not, and sends "ASP" only when
        // it is open.
        host.Tick(d, portOpen);
        QVERIFY(d.LoaderRxBuffer().empty());
        COMPARE_WRITES(host.writes, writes);
        // The "SP" is gone: an "M" alone is no answer.
        Deliver(host, d, "M");
        QVERIFY(host.events.isEmpty());
    }

    void startClearsBuffer() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        // Characters handled before Start fill the buffer. Start must drop them.
        Deliver(host, d, "SP");
        host.Start(d, *image, 2);
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.BlockIndex(), 0);
        QCOMPARE(d.BlockCount(), 2);
        QVERIFY(d.Started());
    }

    void startRefusesBadBlockCount_data() {
        QTest::addColumn<int>("blocks");
        // 0 and -1 are below the accepted range, and 257 is above it.
        QTest::newRow("0") << 0;
        QTest::newRow("257") << 257;
        QTest::newRow("-1") << -1;
    }
    void startRefusesBadBlockCount() {
        QFETCH(int, blocks);
        FirmwareImage image;
        Host host;
        LoaderDialogue d;
        // The throw comes from Start, before "ASP" goes out, and leaves the dialogue not started.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, host.Start(d, image, blocks));
        QVERIFY(host.writes.isEmpty());
        QVERIFY(!d.Started());
    }

    void throwingSend_data() {
        // Write k of the loading of 3 blocks throws: 0 ASP, 1-2 GA of block 0,
        // 3-6 CR/D of block 0, 7-8 GA of block 1 ... 19 SPE.
        QTest::addColumn<int>("throwAt");
        // Answers are fed until a write throws, which ends the Deliver call.
        QTest::addColumn<QByteArray>("answers"); // fed until the throw
        QTest::addColumn<int>("blockIndex");
        QTest::addColumn<QList<LoaderEvent>>("events");
        using Events = QList<LoaderEvent>;
        QTest::newRow("ASP at the start") << 0 << QByteArray() << 0 << Events();
        QTest::newRow("GA name") << 1 << QByteArray("SPM") << 0 << Events{Ready()};
        QTest::newRow("GA payload") << 2 << QByteArray("SPM") << 0 << Events{Ready()};
        QTest::newRow("CR name") << 3 << QByteArray("SPMOK") << 0 << Events{Ready()};
        QTest::newRow("D payload") << 6 << QByteArray("SPMOK") << 0 << Events{Ready()};
        QTest::newRow("GA of block 1 after OW")
            << 7 << QByteArray("SPMOKOW") << 1 << Events{Ready(), Confirmed(1, 3)};
        QTest::newRow("SPE after the last OW")
            << 19 << QByteArray("SPMOKOWOKOWOKOW") << 3
            << Events{Ready(), Confirmed(1, 3), Confirmed(2, 3), Finished(3)};
    }
    void throwingSend() {
        // The port's error leaves the operation; the state is as if the write had
        // gone out, and the dialogue goes on sanely with a working port.
        QFETCH(int, throwAt);
        QFETCH(QByteArray, answers);
        QFETCH(int, blockIndex);
        QFETCH(QList<LoaderEvent>, events);
        auto image = MakeImage(3);
        Host host;
        host.sendThrowsAt = throwAt;
        LoaderDialogue d;
        bool thrown = false;
        try {
            host.Start(d, *image, 3);
            Deliver(host, d, answers.toStdString());
        } catch (const std::runtime_error& e) {
            thrown = true;
            QCOMPARE(QByteArray(e.what()), QByteArray("WriteFile function failed"));
        }
        QVERIFY(thrown);
        // All writes before the throwing one went out, and the throwing one is missing.
        QCOMPARE(host.writes.size(), throwAt);
        // The answer whose step threw has been consumed, so no half answer remains.
        QVERIFY(d.LoaderRxBuffer().empty());
        QCOMPARE(d.BlockIndex(), blockIndex);
        QCOMPARE(host.events, events);
        QVERIFY(d.Started());

        // The next answers are handled as usual: "OK" sends the block taken so far
        // (none before the first "SPM").
        if (blockIndex < 3) {
            host.TakeWrites();
            Deliver(host, d, "OK");
            const QList<QByteArray> expected =
                throwAt == 0 ? QList<QByteArray>{} : CheckAndDataWrites(blockIndex);
            COMPARE_WRITES(host.writes, expected);
        }
        // Whether the loading finished is read before OnWatchdogEnd, since that call ends the
        // loading.
        const bool finished = d.Finished();
        const LoaderOutcome end = d.OnWatchdogEnd();
        if (finished) {
            QCOMPARE(end.kind, LoaderOutcome::Kind::Finished);
        } else {
            QCOMPARE(end.kind, LoaderOutcome::Kind::BrokenOff);
            QCOMPARE(end.confirmed, blockIndex);
            QCOMPARE(end.blocks, 3);
        }
    }

    void watchdogEndReportsBrokenOffLoading() {
        auto image = MakeImage(8);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 8);
        Deliver(host, d, "SPM");
        for (int i = 0; i < 3; ++i)
            Deliver(host, d, "OKOW");
        // Block 3's check and data went out, but no "OW" came for it, so 3 of 8 are confirmed.
        Deliver(host, d, "OK"); // block 3 sent, never confirmed
        QCOMPARE(d.OnWatchdogEnd(), (LoaderOutcome{LoaderOutcome::Kind::BrokenOff, 3, 8,
                                                   LoaderCause::BootLoaderStopped}));
        // That loading has ended.
        QCOMPARE(d.OnWatchdogEnd().kind, LoaderOutcome::Kind::NotStarted);
        QCOMPARE(WithoutReady(host.events), Progress({1, 2, 3}, 8));
    }

    void watchdogEndWithoutAnyAnswer() {
        auto image = MakeImage(5);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 5);
        // Without a single answer after "ASP", the cause is BootLoaderSilent and 0 blocks are
        // confirmed.
        QCOMPARE(d.OnWatchdogEnd(), (LoaderOutcome{LoaderOutcome::Kind::BrokenOff, 0, 5,
                                                   LoaderCause::BootLoaderSilent}));
    }

    void watchdogEndAfterFinishedLoading() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        RunLoading(host, d, 2, Feed::AllInOneStream);
        // A finished loading reports Finished with 2 of 2 and no cause.
        QCOMPARE(d.OnWatchdogEnd(), (LoaderOutcome{LoaderOutcome::Kind::Finished, 2, 2}));
    }

    void watchdogEndWithoutStart() {
        // A refused file: the watchdog still ends the attempt, with nothing to report,
        // also after an earlier loading that finished or broke off.
        Host host;
        LoaderDialogue d;
        // This is the report when nothing is loading, both before the first Start and after a
        // loading has ended.
        const LoaderOutcome notStarted{LoaderOutcome::Kind::NotStarted, 0, 0, LoaderCause::NoImage};
        QCOMPARE(d.OnWatchdogEnd(), notStarted);
        auto image = MakeImage(2);
        host.Start(d, *image, 2);
        // A started loading with no answers ends as BrokenOff, and the next call sees nothing
        // loading.
        QCOMPARE(d.OnWatchdogEnd().kind, LoaderOutcome::Kind::BrokenOff);
        QCOMPARE(d.OnWatchdogEnd(), notStarted);
    }

    void nextLoadingStartsAfresh() {
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        RunLoading(host, d, 2, Feed::EachAnswerAlone);
        QCOMPARE(d.OnWatchdogEnd().kind, LoaderOutcome::Kind::Finished);
        host.TakeWrites();
        host.Start(d, *image, 2);
        // Start resets the finished flag and the block index from the earlier loading.
        QVERIFY(!d.Finished());
        QCOMPARE(d.BlockIndex(), 0);
        Deliver(host, d, "SPM");
        COMPARE_WRITES(host.writes, QList<QByteArray>{"ASP"} << HeadWrites(0));
        // The new loading is not finished, so the watchdog reports it broken off.
        QCOMPARE(d.OnWatchdogEnd().kind, LoaderOutcome::Kind::BrokenOff);
    }

    void answersAfterTheLastBlock() {
        // The reactions do not depend on the phase: OK resends the last block's
        // check and data, OW finishes again. SPM has no block left to send.
        auto image = MakeImage(2);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 2);
        RunLoading(host, d, 2, Feed::EachAnswerAlone);
        host.TakeWrites();
        host.events.clear();
        // The index stays at 2 after the end, yet "OK" resends block 1, the last block whose head
        // was sent.
        Deliver(host, d, "OK");
        COMPARE_WRITES(host.TakeWrites(), CheckAndDataWrites(1));
        Deliver(host, d, "OW");
        COMPARE_WRITES(host.TakeWrites(), QList<QByteArray>{"SPE"});
        QCOMPARE(host.events, QList<LoaderEvent>{Finished(2)});
        // "SPM" still leaves the handler after 3 characters, so the "OK" behind it is not handled.
        QCOMPARE(host.Chars(d, "SPMOK"), std::size_t(3));
        QVERIFY(host.writes.isEmpty());
        // Events were cleared above, so this one Ready comes from the late "SPM", which sends no
        // head.
        QCOMPARE(host.Count(LoaderEventKind::BootLoaderReady), 1);
        QVERIFY(d.LoaderRxBuffer().empty());
    }

    void spmAfterAFullImageReadsNothingBeyondTheStore() {
        auto image = MakeImage(256);
        Host host;
        LoaderDialogue d;
        host.Start(d, *image, 256);
        RunLoading(host, d, 256, Feed::AllInOneStream);
        // All 256 blocks are confirmed, so the index equals the count.
        QCOMPARE(d.BlockIndex(), 256);
        host.TakeWrites();
        Deliver(host, d, "SPM");
        // An "SPM" with the index past the last stored line must not send a head.
        QVERIFY(host.writes.isEmpty());
    }
};

// Runs the tests without a GUI application object. The included moc file supplies the Q_OBJECT
// code for this class.
QTEST_GUILESS_MAIN(TestLoaderDialogue)
#include "tst_loader_dialogue.moc"
