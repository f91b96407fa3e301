// Floods through the real window: the controller writes card dialogues, or
// the boot loader "OK" answers, as fast as a pseudo-terminal takes them while
// it reads what the window sends back. Every card is answered once and in
// order, every report reaches the log, the window's event loop keeps turning
// (a timer fires during the flood), the port's input queue stays within its
// 1024 characters and memory stays where it was.
#include "window_fixture.h"

#include "boot_loader_frames.h"
#include "card_bytes.h"
#include "line_flood.h"
#include "resident_memory.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace {

constexpr int kCards = 50000;
constexpr int kOkAnswers = 20000;
constexpr int kFloodTimeoutMs = 240000; // a generous bound for a loaded machine, not a speed
// Memory may differ by this much after a flood; what the log pane holds is
// taken out of it first (the pane is emptied).
constexpr std::int64_t kMemorySlack = 8 * 1024 * 1024;

// "D1", "O1" and the 24-byte card report of card `index`: readers 2 and 1 in
// turn, card numbers from 1000000 on.
QByteArray cardDialogue(int index) {
    return CardDialogueBytes(index % 2 == 0 ? '2' : '1', quint16(index), 1000000u + quint32(index));
}
// Reader 2 is the entry under the window's directions: "A25"; reader 1 "A15".
QByteArray grant(int index) {
    return index % 2 == 0 ? QByteArray("A25") : QByteArray("A15");
}
// The log line of card `index` as the window's `count`-th card: its short
// number, then its card number in hex.
QString cardLine(int count, int index) {
    return QStringLiteral("%1  Карта №: %2 (%3)")
        .arg(count)
        .arg(index & 0xFFFF)
        .arg(QString::number(1000000 + index, 16).toUpper().rightJustified(8, QLatin1Char('0')));
}

// Watches the window while a flood runs: a timer of the window's own event
// loop that counts its turns during the flood, samples the port's input queue
// and resident memory, and empties the log pane, keeping its lines.
struct FloodWatch {
    WindowFixture& fx;
    std::function<int()> inputQueue; // characters the port holds unread
    const LineFlood* flood = nullptr;
    QTimer timer;
    int ticksDuringFlood = 0;
    int largestInputQueue = 0;
    std::int64_t largestMemory = 0;
    QStringList lines;

    FloodWatch(WindowFixture& f, std::function<int()> queue) : fx(f), inputQueue(std::move(queue)) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }
    void tick() {
        if (flood && flood->Written() > 0 && !flood->Finished()) ++ticksDuringFlood;
        largestInputQueue = std::max(largestInputQueue, inputQueue());
        largestMemory = std::max(largestMemory, ResidentBytes());
        takeLines();
    }
    void takeLines() {
        lines += fx.form->LogLines();
        fx.form->Memo1->clear();
    }
};

std::int64_t settledMemory() {
    ReturnFreedMemory();
    return ResidentBytes();
}

QString mib(std::int64_t bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

// What every flood must leave: the event loop turned during it, the port's
// input queue stayed within bounds, memory where it was, nothing shown.
void verifyTheWindowKeptUp(const FloodWatch& watch, std::int64_t before) {
    QVERIFY2(watch.ticksDuringFlood >= 2,
             qPrintable(QStringLiteral("the timer fired %1 times during the flood")
                            .arg(watch.ticksDuringFlood)));
    QVERIFY2(watch.largestInputQueue <= TCustomComPort::kInputQueueSize,
             qPrintable(QString::number(watch.largestInputQueue)));
    const std::int64_t after = settledMemory();
    QVERIFY2(after - before < kMemorySlack && watch.largestMemory - before < kMemorySlack,
             qPrintable(QStringLiteral("before %1, largest during the flood %2, after %3")
                            .arg(mib(before), mib(watch.largestMemory), mib(after))));
    QVERIFY(watch.fx.messages.isEmpty());
    QVERIFY(watch.fx.errors.isEmpty());
}

} // namespace

class WindowFloodTest : public QObject {
    Q_OBJECT
private slots:
    void cardFloodIsAnsweredInOrderWhileTheWindowKeepsTurning() {
        WindowFixture fx;
        fx.form->show();
        fx.connect();
        QVERIFY(fx.form->Turniket1->Connected());

        // A few cards first, so that memory is measured in the running state.
        constexpr int kWarmUp = 200;
        {
            LineFlood warmUp(fx.line->masterFd(), kWarmUp, cardDialogue, grant);
            QVERIFY(QTest::qWaitFor([&] { return warmUp.Finished(); }, kFloodTimeoutMs));
            QVERIFY2(warmUp.Failure().isEmpty(), qPrintable(warmUp.Failure()));
        }
        QTRY_COMPARE(fx.form->CardCount, kWarmUp);
        fx.form->Memo1->clear();
        const std::int64_t before = settledMemory();

        FloodWatch watch(fx, [&] { return fx.form->Turniket1->InputCount(); });
        const auto card = [](int i) { return cardDialogue(kWarmUp + i); };
        const auto owed = [](int i) { return grant(kWarmUp + i); };
        LineFlood flood(fx.line->masterFd(), kCards, card, owed);
        watch.flood = &flood;
        QVERIFY(QTest::qWaitFor([&] { return flood.Finished(); }, kFloodTimeoutMs));
        QVERIFY2(flood.Failure().isEmpty(), qPrintable(flood.Failure()));
        QCOMPARE(flood.Answered(), kCards);
        QTRY_COMPARE(fx.form->CardCount, kWarmUp + kCards);
        QTest::qWait(50);
        QCOMPARE(fx.line->readAvailable().toHex(' '), QByteArray()); // no grant twice
        watch.timer.stop();
        watch.takeLines();

        // Every card is in the log once, in order.
        QCOMPARE(watch.lines.size(), kCards);
        for (int i = 0; i < kCards; ++i)
            QVERIFY2(watch.lines[i] == cardLine(kWarmUp + i + 1, kWarmUp + i),
                     qPrintable(QStringLiteral("line %1: %2, expected %3")
                                    .arg(i)
                                    .arg(watch.lines[i], cardLine(kWarmUp + i + 1, kWarmUp + i))));

        verifyTheWindowKeptUp(watch, before);
    }

    void okFloodDuringALoadingIsAnsweredOnceEach() {
        WindowFixture fx;
        fx.form->show();
        fx.connect();
        QTemporaryDir dir;
        const QByteArray block = blockBytes(0);
        fx.firmwareFile = dir.filePath(QStringLiteral("one-block.txt"));
        {
            QFile image(fx.firmwareFile);
            QVERIFY(image.open(QIODevice::WriteOnly));
            image.write(hexLine(block) + "\r\n");
        }
        const std::int64_t before = settledMemory();
        fx.form->Button15->click();
        fx.form->Button16->click();
        QCOMPARE(fx.line->readExactly(3), QByteArray("ASP"));

        // "SPM" asks for the head; every "OK" after it for the block's check
        // and data again; the last "OW" ends the one-block loading with "SPE".
        const int messages = kOkAnswers + 2;
        const auto answer = [messages](int i) -> QByteArray {
            return i == 0 ? "SPM" : i == messages - 1 ? "OW" : "OK";
        };
        const auto owed = [messages, block](int i) -> QByteArray {
            return i == 0              ? headFrame(block)
                   : i == messages - 1 ? QByteArray("SPE")
                                       : checkAndData(block);
        };
        FloodWatch watch(fx, [&] { return fx.form->Loader->InputWaiting(); });
        LineFlood flood(fx.line->masterFd(), messages, answer, owed);
        watch.flood = &flood;
        QVERIFY(QTest::qWaitFor([&] { return flood.Finished(); }, kFloodTimeoutMs));
        QVERIFY2(flood.Failure().isEmpty(), qPrintable(flood.Failure()));
        QCOMPARE(flood.Answered(), messages);
        QTRY_VERIFY(fx.form->LogLines().contains(QStringLiteral("Loading is finished!!!!")) ||
                    watch.lines.contains(QStringLiteral("Loading is finished!!!!")));
        QTest::qWait(50);
        QCOMPARE(fx.line->readAvailable().toHex(' '), QByteArray());
        watch.timer.stop();

        verifyTheWindowKeptUp(watch, before);
    }
};

int main(int argc, char** argv) {
    TApplication app(argc, argv);
    WindowFloodTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_window_flood.moc"
