// Firmware loading end to end: the real window (offscreen) loads an image into
// turnstile-sim --pace through "Выбрать" and "Прошить", and the time from the
// press to the boot loader's "APL" is set against the time the bytes need on a
// 9600-baud line (10 bit times a byte, both directions).
//
// Two runs:
//   line     both directions at 9600 baud: the simulator paces its answers and
//            a relay (pacing_relay.h) holds the window's bytes to the line's
//            rate, as a real serial line does. Ratio 1.00 is a program that
//            adds no time of its own.
//   pty      the window on the simulator's pseudo-terminal directly: only the
//            answers are paced, the window's own bytes go at once. Shows how
//            little of the time is the window's.
//
//   bench_firmware_load [BLOCKS] [--run line|pty|both] [--sim PATH]
//   (BLOCKS 1..256, default 256; default both runs)
#include "application.h"
#include "firmware_maker.h"
#include "mainwindow.h"
#include "pacing_relay.h"
#include "pty_peer.h"
#include "widgets.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr double kByteSeconds = 10.0 / 9600.0;

// Bytes of one whole loading on the line, as the dialogue runs when nothing
// goes wrong: ASP, then per block GA (14), CR (4) and D (257) sent and OK, OW
// answered, then SPE; SPM and APL answered.
struct LineBytes {
    long long sent;
    long long answered;
};
LineBytes bytesOfLoading(int blocks) {
    return {3 + blocks * (14LL + 4 + 257) + 3, 3 + blocks * 4LL + 3};
}

// Calls back when Label1 turns green: the window has handled "APL".
class GreenLabelWatch : public QObject {
public:
    GreenLabelWatch(QLabel* label, std::function<void()> onGreen)
        : label_(label), onGreen_(std::move(onGreen)) {
        label_->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == label_ && event->type() == QEvent::PaletteChange &&
            label_->palette().color(QPalette::WindowText) == QColor(0, 128, 0))
            onGreen_();
        return false;
    }

private:
    QLabel* label_;
    std::function<void()> onGreen_;
};

// turnstile-sim on a pseudo-terminal of its own, writing what it programmed to
// a file after "SPE".
class Simulator {
public:
    Simulator(const QString& program, const QString& savedImage) {
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("--pace"), QStringLiteral("--quiet"),
                               QStringLiteral("--no-link"), QStringLiteral("--save-image"),
                               savedImage});
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~Simulator() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) process_.kill();
        process_.waitForFinished(1000);
    }
    // The line the simulator names on its first output line.
    QString linePath() {
        QElapsedTimer clock;
        clock.start();
        while (!process_.canReadLine() && clock.elapsed() < 5000)
            process_.waitForReadyRead(100);
        const QString first = QString::fromLocal8Bit(process_.readLine()).trimmed();
        const QString prefix = QStringLiteral("turnstile-sim: ");
        return first.startsWith(prefix) ? first.mid(prefix.size()) : QString();
    }
    QString errors() { return QString::fromLocal8Bit(process_.readAllStandardError()); }

private:
    QProcess process_;
};

struct RunResult {
    std::string failure; // empty: the image arrived whole
    double toFinishedS = 0; // press to "Loading is finished!!!!"
    double toAplS = 0;      // press to "APL" handled
    long long relayedSent = -1;
    long long relayedAnswered = -1;
};

QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).toUpper().remove(QLatin1Char('\r'));
}

RunResult loadOnce(const QString& simProgram, int blocks, bool paceWindow) {
    RunResult result;
    QTemporaryDir dir;
    const QString imagePath = dir.filePath(QStringLiteral("image.txt"));
    const QString savedPath = dir.filePath(QStringLiteral("received.txt"));
    {
        QFile f(imagePath);
        if (!f.open(QIODevice::WriteOnly)) return {"cannot write the image"};
        f.write(QByteArray::fromStdString(MakeFirmwareText(blocks, 1)));
    }

    Simulator sim(simProgram, savedPath);
    const QString simLine = sim.linePath();
    if (simLine.isEmpty())
        return {"turnstile-sim did not name its line: " + sim.errors().toStdString()};

    std::unique_ptr<PtyPeer> windowLine;
    std::unique_ptr<PacingRelay> relay;
    QString windowPort = simLine;
    if (paceWindow) {
        windowLine = std::make_unique<PtyPeer>();
        relay = std::make_unique<PacingRelay>(windowLine->masterFd(), simLine.toStdString());
        if (!relay->error().empty()) return {"relay: " + relay->error()};
        windowPort = windowLine->slavePath();
    }

    QStringList shown;
    ConsoleDialogs dialogs;
    dialogs.message = [&](const QString& text, const QString& detail) {
        shown << text + QLatin1Char(' ') + detail;
    };
    dialogs.handleException = [&](std::exception_ptr e) { shown << ExceptionText(e); };
    dialogs.systemPorts = [] { return QStringList{}; };
    TForm1 form(dialogs);
    form.ComboBox1->setEditText(windowPort);
    form.Button2->click();
    if (!form.Turniket1->Connected())
        return {"cannot connect to " + windowPort.toStdString() + ": " +
                shown.join(QStringLiteral(" | ")).toStdString()};
    form.Edit2->setText(imagePath);

    QEventLoop loop;
    QElapsedTimer clock;
    GreenLabelWatch watch(form.Label1, [&] {
        result.toAplS = double(clock.nsecsElapsed()) / 1e9;
        loop.quit();
    });
    QObject::connect(form.Memo1, &QPlainTextEdit::blockCountChanged, &loop, [&] {
        const QString last = form.Memo1->document()->lastBlock().text();
        if (last == QStringLiteral("Loading is finished!!!!") && result.toFinishedS == 0)
            result.toFinishedS = double(clock.nsecsElapsed()) / 1e9;
    });
    QTimer::singleShot(30000 + blocks * 2000, &loop, &QEventLoop::quit);

    clock.start();
    form.Button16->click();
    loop.exec();

    if (result.toAplS == 0) {
        const QStringList log = form.LogLines();
        result.failure = "no APL; log ends: " +
                         (log.isEmpty() ? std::string("(empty)") : log.last().toStdString());
    }
    if (!shown.isEmpty())
        result.failure += " shown: " + shown.join(QStringLiteral(" | ")).toStdString();

    // The simulator writes what it programmed right after SPE.
    QElapsedTimer wait;
    wait.start();
    while (!QFile::exists(savedPath) && wait.elapsed() < 5000) QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    if (result.failure.empty() && readAll(savedPath) != readAll(imagePath))
        result.failure = "the simulator programmed a different image";
    if (relay) {
        result.relayedSent = relay->bytesFromWindow();
        result.relayedAnswered = relay->bytesFromSimulator();
    }
    return result;
}

void print(const char* title, const RunResult& r, double wireS) {
    std::printf("%s\n", title);
    if (!r.failure.empty()) {
        std::printf("  FAILED: %s\n", r.failure.c_str());
        return;
    }
    std::printf("  press of \"Прошить\" -> \"Loading is finished!!!!\": %8.3f s\n", r.toFinishedS);
    std::printf("  press of \"Прошить\" -> \"APL\" handled           : %8.3f s\n", r.toAplS);
    std::printf("  ratio to the line's time (%.3f s)          : %8.4f\n", wireS, r.toAplS / wireS);
    if (r.relayedSent >= 0)
        std::printf("  bytes on the relayed line: %lld sent, %lld answered\n", r.relayedSent,
                    r.relayedAnswered);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);

    int blocks = 256;
    QString which = QStringLiteral("both");
    QString simProgram = QStringLiteral(TURNSTILE_SIM_PATH);
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--run") && i + 1 < args.size()) {
            which = args[++i];
        } else if (args[i] == QLatin1String("--sim") && i + 1 < args.size()) {
            simProgram = args[++i];
        } else {
            bool ok = false;
            blocks = args[i].toInt(&ok);
            if (!ok || blocks < 1 || blocks > 256) {
                std::fprintf(stderr, "usage: %s [BLOCKS 1..256] [--run line|pty|both] [--sim PATH]\n",
                             argv[0]);
                return 2;
            }
        }
    }

    const LineBytes line = bytesOfLoading(blocks);
    const double wireS = double(line.sent + line.answered) * kByteSeconds;
    std::printf("firmware loading of %d blocks through the window into turnstile-sim --pace\n",
                blocks);
    std::printf("bytes on the line: %lld sent + %lld answered = %lld, %.3f s at 9600 baud "
                "(10 bits a byte)\n",
                line.sent, line.answered, line.sent + line.answered, wireS);
    std::fflush(stdout);

    bool failed = false;
    if (which == QLatin1String("pty") || which == QLatin1String("both")) {
        const RunResult r = loadOnce(simProgram, blocks, false);
        print("pty: answers paced by the simulator, the window's bytes taken at once", r, wireS);
        failed |= !r.failure.empty();
    }
    if (which == QLatin1String("line") || which == QLatin1String("both")) {
        const RunResult r = loadOnce(simProgram, blocks, true);
        print("line: both directions at 9600 baud", r, wireS);
        failed |= !r.failure.empty();
    }
    return failed ? 1 : 0;
}
