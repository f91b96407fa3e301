// Card flood: the real window (offscreen, shown) on a pseudo-terminal whose
// other side writes complete card dialogues ("D1", "O1", the 24-byte "POS"
// report) back to back, as fast as the line takes them, while it reads and
// checks the grants in order. Prints cards answered per second and resident
// memory before, at the largest during, and after the flood. The log pane is
// emptied every 100 ms so that memory shows the rest of the program.
//
//   bench_card_flood [CARDS]   (default 100000)
#include "application.h"
#include "card_bytes.h"
#include "line_flood.h"
#include "mainwindow.h"
#include "pty_peer.h"
#include "resident_memory.h"
#include "widgets.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QByteArray cardDialogue(int index) {
    return CardDialogueBytes(index % 2 == 0 ? '2' : '1', quint16(index), quint32(index));
}
// Reader 2 is the entry under the window's directions.
QByteArray grant(int index) {
    return index % 2 == 0 ? QByteArray("A25") : QByteArray("A15");
}

double mib(std::int64_t bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

std::int64_t settledMemory() {
    ReturnFreedMemory();
    return ResidentBytes();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    int cards = 100000;
    if (argc > 1) {
        bool ok = false;
        cards = QString::fromLocal8Bit(argv[1]).toInt(&ok);
        if (!ok || cards < 1) {
            std::fprintf(stderr, "usage: %s [CARDS]\n", argv[0]);
            return 2;
        }
    }

    PtyPeer line;
    QStringList shown;
    ConsoleDialogs dialogs;
    dialogs.message = [&](const QString& text, const QString&) { shown << text; };
    dialogs.handleException = [&](std::exception_ptr e) { shown << ExceptionText(e); };
    dialogs.systemPorts = [] { return QStringList{}; };
    TForm1 form(dialogs);
    form.show();
    form.ComboBox1->setEditText(line.slavePath());
    form.Button2->click();
    if (!form.Turniket1->Connected()) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(line.slavePath()));
        return 1;
    }

    std::int64_t logLines = 0;
    std::int64_t largest = 0;
    int ticks = 0;
    QTimer pane;
    pane.setInterval(100);
    QObject::connect(&pane, &QTimer::timeout, [&] {
        ++ticks;
        logLines += form.LogLines().size();
        form.Memo1->clear();
        largest = std::max(largest, ResidentBytes());
    });

    // A short run first, so that the figures are the running program's.
    {
        LineFlood warmUp(line.masterFd(), 500, cardDialogue, grant);
        while (!warmUp.Finished())
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    form.Memo1->clear();
    const std::int64_t before = settledMemory();
    largest = before;

    pane.start();
    QElapsedTimer clock;
    clock.start();
    const auto card = [](int i) { return cardDialogue(500 + i); };
    const auto owed = [](int i) { return grant(500 + i); };
    LineFlood flood(line.masterFd(), cards, card, owed);
    while (!flood.Finished())
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    pane.stop();
    app.processEvents();
    logLines += form.LogLines().size();
    form.Memo1->clear();
    const std::int64_t after = settledMemory();

    if (!flood.Failure().isEmpty() || !shown.isEmpty()) {
        std::fprintf(stderr, "card flood failed after %d grants: %s %s\n", flood.Answered(),
                     qPrintable(flood.Failure()), qPrintable(shown.join(QStringLiteral(" | "))));
        return 1;
    }
    std::printf("%d card dialogues (D1 O1 POS, 28 bytes) back to back over %s\n", cards,
                qPrintable(line.slavePath()));
    std::printf(
        "all answered in order in %.2f s: %.0f cards/s (%d timer turns of 100 ms meanwhile)\n",
        seconds, double(cards) / seconds, ticks);
    std::printf("log lines: %lld; resident memory: before %.1f MiB, largest during %.1f MiB, "
                "after %.1f MiB\n",
                (long long)logLines, mib(before), mib(largest), mib(after));
    return 0;
}
