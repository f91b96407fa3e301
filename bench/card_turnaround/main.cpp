// Card turnaround: the real window (offscreen, shown) connected to a
// pseudo-terminal on which this program plays the controller, on a thread of
// its own. Card dialogues ("D1", "O1", the 24-byte "POS" report) go out one at
// a time; the window logs each card and answers with its grant. The window's
// time per card runs from the moment the dialogue's last byte has been written
// to the moment the grant's first byte is read back. Prints median, 99th
// percentile and worst, and the CPU time per card: the process's (window and
// controller thread) and the window's thread alone, over the card run.
//
//   bench_card_turnaround [CARDS] [--gap MS] [--trace FILE] [--session-folder DIR [--own-trace]]
//                         [--ser2net tcp|rfc2217 [--chardelay] | --direct-tcp]
//   (CARDS default 2000; MS, the pause after each grant, default 5: cards come
//   to an idle window, as at a real turnstile; 0 sends them back to back;
//   --trace records the byte trace into FILE, --session-folder writes the
//   session file there, as the program does; --own-trace adds the run's own
//   bounded trace beside it, as the program does by default; --ser2net puts
//   ser2net on 127.0.0.1 in front of the pseudo-terminal and the window opens
//   it as tcp://127.0.0.1:PORT or rfc2217://127.0.0.1:PORT, with ser2net's
//   chardelay off unless --chardelay keeps its default; --direct-tcp: this
//   program plays the controller on a loopback TCP socket the window opens as
//   tcp://127.0.0.1:PORT, the network path without a device server)
#include "application.h"
#include "byte_trace.h"
#include "card_bytes.h"
#include "mainwindow.h"
#include "run_evidence.h"
#include "listening_port.h"
#include "pty_peer.h"
#include "widgets.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Failure {
    std::string what;
};

// Writes all bytes; returns the time the last one was written.
Clock::time_point writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) throw Failure{"write failed"};
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 5000) == 0) throw Failure{"the line does not take the card"};
    }
    return Clock::now();
}

// Reads exactly the expected reply; returns the time its first byte was read.
Clock::time_point expect(int fd, const QByteArray& expected) {
    QByteArray got;
    Clock::time_point first{};
    while (got.size() < expected.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) == 0)
            throw Failure{"no grant; expected " + expected.toStdString()};
        char buffer[64];
        const ssize_t n = ::read(fd, buffer, size_t(expected.size() - got.size()));
        if (n > 0) {
            if (got.isEmpty()) first = Clock::now();
            got.append(buffer, n);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            throw Failure{"read failed"};
        }
    }
    if (got != expected)
        throw Failure{"grant differs: got " + got.toHex(' ').toStdString() + ", expected " +
                      expected.toHex(' ').toStdString()};
    return first;
}

// CPU seconds used so far by the process or by the calling thread.
double cpuSeconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// ser2net on 127.0.0.1 in front of `device`; the URL the window opens, or
// empty when it did not start.
QString StartSer2net(QProcess& server, const QTemporaryDir& dir, const QString& device, const QString& form,
                     bool charDelay) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    // nodelay: ser2net's own side without Nagle, as the README's set-up has it.
    const QString accepter = form == QLatin1String("rfc2217") ? QStringLiteral("telnet(rfc2217),tcp(nodelay=true)")
                                                              : QStringLiteral("tcp(nodelay=true)");
    QFile config(dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!config.open(QIODevice::WriteOnly)) return {};
    // ser2net waits about two character times after the last byte from the
    // line before it sends (chardelay); the bench measures with and without.
    config.write(QStringLiteral("connection: &bench\n  accepter: %1,127.0.0.1,%2\n  connector: serialdev,%3,9600n81,local,nobreak\n"
                                "  options:\n    chardelay: %4\n")
                     .arg(accepter).arg(port).arg(device, charDelay ? QStringLiteral("true") : QStringLiteral("false"))
                     .toUtf8());
    config.close();
    server.start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config.fileName(),
                                             QStringLiteral("-P"), dir.filePath(QStringLiteral("pid"))});
    if (!server.waitForStarted(5000)) return {};
    for (int i = 0; i < 400 && server.state() == QProcess::Running; ++i) {
        if (LoopbackListening(port)) return QStringLiteral("%1://127.0.0.1:%2").arg(form).arg(port);
        QThread::msleep(50);
    }
    return {};
}

double percentile(const std::vector<double>& sorted, double p) {
    const std::size_t i = std::min(sorted.size() - 1, std::size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[i];
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    int cards = 2000;
    int gapMs = 5;
    QString traceFile;
    QString sessionFolder;
    bool ownTrace = false;
    QString ser2netForm;
    bool charDelay = false;
    bool directTcp = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == QLatin1String("--gap") && i + 1 < args.size())
            gapMs = args[++i].toInt(&ok);
        else if (args[i] == QLatin1String("--trace") && i + 1 < args.size())
            traceFile = args[++i];
        else if (args[i] == QLatin1String("--session-folder") && i + 1 < args.size())
            sessionFolder = args[++i];
        else if (args[i] == QLatin1String("--ser2net") && i + 1 < args.size())
            ser2netForm = args[++i], ok = ser2netForm == QLatin1String("tcp") || ser2netForm == QLatin1String("rfc2217");
        else if (args[i] == QLatin1String("--direct-tcp"))
            directTcp = true;
        else if (args[i] == QLatin1String("--chardelay"))
            charDelay = true;
        else if (args[i] == QLatin1String("--own-trace"))
            ownTrace = true;
        else
            cards = args[i].toInt(&ok);
        if (!ok || cards < 1 || gapMs < 0 || (ownTrace && sessionFolder.isEmpty())) {
            std::fprintf(stderr, "usage: %s [CARDS] [--gap MS] [--trace FILE] [--session-folder DIR [--own-trace]] "
                                 "[--ser2net tcp|rfc2217 [--chardelay] | --direct-tcp]\n",
                         argv[0]);
            return 2;
        }
    }
    const QDateTime start = QDateTime::currentDateTime();
    if (QString error, warning;
        !StartTraceForRun(TraceChoice{traceFile, !ownTrace}, sessionFolder, start, !sessionFolder.isEmpty(), &error,
                          &warning) ||
        !warning.isEmpty()) {
        std::fprintf(stderr, "cannot write the trace: %s\n", qPrintable(error + warning));
        return 1;
    }

    PtyPeer line;
    QString portName = line.slavePath();
    QTemporaryDir ser2netDir;
    QProcess ser2net;
    if (!ser2netForm.isEmpty()) {
        portName = StartSer2net(ser2net, ser2netDir, line.slavePath(), ser2netForm, charDelay);
        if (portName.isEmpty()) {
            {
                QFile written(ser2netDir.filePath(QStringLiteral("ser2net.yaml")));
                written.open(QIODevice::ReadOnly);
                std::fprintf(stderr, "ser2net did not start (%d): %s\n", int(ser2net.state()), written.readAll().constData());
            }
            return 1;
        }
    }
    // The controller's end: the pseudo-terminal's master, or the accepted socket.
    int controllerFd = line.masterFd();
    int listenFd = -1;
    if (directTcp) {
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd, 1) != 0 ||
            ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
            return 1;
        }
        portName = QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port));
    }
    QStringList shown;
    ConsoleDialogs dialogs;
    dialogs.message = [&](const QString& text, const QString&) { shown << text; };
    dialogs.handleException = [&](std::exception_ptr e) { shown << ExceptionText(e); };
    dialogs.systemPorts = [] { return QStringList{}; };
    TForm1 form(dialogs);
    if (!sessionFolder.isEmpty() && !StartRunSessionFile(form, sessionFolder, start)) {
        std::fprintf(stderr, "cannot write the session file in %s\n", qPrintable(sessionFolder));
        return 1;
    }
    form.show();
    form.ComboBox1->setEditText(portName);
    form.Button2->click();
    if (!form.Turniket1->Connected()) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(portName));
        return 1;
    }

    if (directTcp) {
        controllerFd = ::accept(listenFd, nullptr, nullptr);
        const int on = 1;
        ::setsockopt(controllerFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }

    std::vector<double> us;
    us.reserve(std::size_t(cards));
    std::string failure;
    std::atomic<bool> done{false};
    const double processCpuBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double windowCpuBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    std::thread controller([&] {
        try {
            for (int i = 0; i < cards; ++i) {
                // Reader 2 is the entry under the window's inverted directions.
                const bool entry = i % 2 == 0;
                const QByteArray dialogue = CardDialogueBytes(entry ? '2' : '1', quint16(i), quint32(i));
                const auto lastIn = writeAll(controllerFd, dialogue);
                const auto firstOut = expect(controllerFd, entry ? "A25" : "A15");
                us.push_back(std::chrono::duration<double, std::micro>(firstOut - lastIn).count());
                if (gapMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            }
        } catch (const Failure& f) {
            failure = f.what;
        }
        done = true;
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    if (!done) app.exec();
    controller.join();
    app.processEvents();
    const double windowCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowCpuBefore;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuBefore;

    if (failure.empty() && form.CardCount != cards)
        failure = "the window counted " + std::to_string(form.CardCount) + " cards";
    if (!shown.isEmpty()) failure += " shown: " + shown.join(QStringLiteral(" | ")).toStdString();
    if (!failure.empty()) {
        std::fprintf(stderr, "card run failed after %zu cards: %s\n", us.size(), failure.c_str());
        return 1;
    }

    const double first = us.front();
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : us) sum += v;
    std::printf("%d card dialogues (D1 O1 POS, 28 bytes) through the window over %s, %d ms apart; "
                "byte trace %s, session file %s\n",
                cards, qPrintable(ser2netForm.isEmpty() ? portName : portName + " (ser2net) -> " + line.slavePath()), gapMs, ByteTraceOn() ? "on" : "off",
                sessionFolder.isEmpty() ? "off" : "on");
    std::printf("card's last byte in -> grant's first byte out: median %.1f us, 99th percentile "
                "%.1f us, worst %.1f us, mean %.1f us (first card %.1f us)\n",
                percentile(sorted, 0.5), percentile(sorted, 0.99), sorted.back(),
                sum / double(us.size()), first);
    std::printf("CPU per card: %.1f us (window's thread %.1f us)\n", processCpu * 1e6 / double(cards),
                windowCpu * 1e6 / double(cards));
    std::printf("log pane: %lld lines\n", (long long)form.LogLines().size());
    form.Turniket1->Close();
    if (ser2net.state() != QProcess::NotRunning) {
        ser2net.terminate();
        if (!ser2net.waitForFinished(5000)) ser2net.kill();
    }
    return 0;
}
