// turnstile-cli flash into several controllers at once: PORTS simulators run
// with --pace, each behind a relay that holds the CLI's bytes to the 9600-baud
// rate (pacing_relay.h), so every line takes the time a real one does. One
// image is loaded into all of them by one turnstile-cli process.
//
// Printed: the line's time for one loading (bytes both ways, 10 bit times a
// byte), the time from the start of the CLI to the last port's 100 % line and
// its ratio to the line's time (goal: at most 1.02), the whole run with the
// 2000 ms watchdog that ends every loading, and the CLI's CPU time per port;
// then what the pacing itself cost (the simulators' CPU and the relays'), so
// that a slow figure can be told from a slow bench.
//
//   bench_cli_flash [BLOCKS] [--ports N] [--ser2net M [--chardelay]]
//   (BLOCKS 1..256, default 256; N default 16; M more ports, each reached
//   through ser2net on 127.0.0.1 as rfc2217://, its relay's line behind it;
//   ser2net's chardelay off unless --chardelay keeps its default. The times
//   of the local and the network ports are given apart.)
#include "firmware_maker.h"
#include "listening_port.h"
#include "pacing_relay.h"
#include "pty_peer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr double kByteSeconds = 10.0 / 9600.0;
constexpr int kPatienceMs = 30'000;

double CpuSeconds(int who) {
    rusage u{};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
// The reaped children's CPU: the CLI once it has ended, the simulators once they have.
double CpuSecondsOfChildren() { return CpuSeconds(RUSAGE_CHILDREN); }

// A paced simulator; its line is named on its first output line.
struct Sim {
    QProcess process;
    QString line;
    bool start() {
        process.setProgram(QStringLiteral(TURNSTILE_SIM_PATH));
        process.setArguments({"--no-link", "--pace", "--quiet"});
        process.start();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kPatienceMs && process.waitForReadyRead(1000)) {
            while (process.canReadLine()) {
                const QString l = QString::fromUtf8(process.readLine()).trimmed();
                if (l.startsWith("turnstile-sim: /dev/")) line = l.mid(15);
            }
            if (!line.isEmpty()) return true;
        }
        return false;
    }
    ~Sim() {
        process.write("quit\n");
        if (!process.waitForFinished(kPatienceMs)) process.kill();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int blocks = 256;
    int ports = 16;
    int netPorts = 0;
    bool charDelay = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == "--ports" && i + 1 < args.size())
            ports = args[++i].toInt(&ok);
        else if (args[i] == "--ser2net" && i + 1 < args.size())
            netPorts = args[++i].toInt(&ok);
        else if (args[i] == "--chardelay")
            charDelay = true;
        else
            blocks = args[i].toInt(&ok);
        if (!ok || blocks < 1 || blocks > 256 || ports < 0 || netPorts < 0 || ports + netPorts < 1 ||
            ports + netPorts > 32) {
            std::fprintf(stderr, "usage: %s [BLOCKS 1..256] [--ports N] [--ser2net M [--chardelay]]\n", argv[0]);
            return 2;
        }
    }
    const int localPorts = ports;
    ports += netPorts;

    const long long sent = 3 + blocks * (14LL + 4 + 257) + 3;
    const long long answered = 3 + blocks * 4LL + 3;
    const double wireS = double(sent + answered) * kByteSeconds;
    std::printf("turnstile-cli flash: %d blocks into %d paced simulators at once, each behind a 9600-baud relay"
                " (%d local, %d through ser2net RFC 2217, chardelay %s)\n",
                blocks, ports, localPorts, netPorts, charDelay ? "on" : "off");
    std::printf("line's time of one loading: %lld + %lld bytes = %.3f s\n", sent, answered, wireS);
    std::fflush(stdout);

    QTemporaryDir dir;
    const QString image = dir.filePath("image.txt");
    {
        const std::string text = MakeFirmwareText(blocks, 1);
        QFile f(image);
        if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(image));
            return 1;
        }
    }

    std::vector<std::unique_ptr<Sim>> sims;
    std::vector<std::unique_ptr<PtyPeer>> lines;
    std::vector<std::unique_ptr<PacingRelay>> relays;
    QStringList cliArgs{"flash"};
    for (int i = 0; i < ports; ++i) {
        sims.push_back(std::make_unique<Sim>());
        if (!sims.back()->start()) {
            std::fprintf(stderr, "simulator %d did not start\n", i);
            return 1;
        }
        lines.push_back(std::make_unique<PtyPeer>());
        relays.push_back(std::make_unique<PacingRelay>(lines.back()->masterFd(), sims.back()->line.toStdString()));
        if (!relays.back()->error().empty()) {
            std::fprintf(stderr, "relay %d: %s\n", i, relays.back()->error().c_str());
            return 1;
        }
        if (i < localPorts) cliArgs << "--port" << lines.back()->slavePath();
    }
    // One ser2net for the network ports, each an accepter of its own, with
    // Nagle off on its side (without it each boot-loader answer waits for
    // the client's delayed acknowledgement).
    QProcess ser2net;
    if (netPorts > 0) {
        QByteArray yaml;
        QList<quint16> netPortNumbers;
        for (int i = localPorts; i < ports; ++i) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            netPortNumbers << probe.serverPort();
            yaml += QStringLiteral("connection: &unit%1\n  accepter: telnet(rfc2217),tcp(nodelay=true),127.0.0.1,%2\n"
                                   "  connector: serialdev,%3,9600n81,local,nobreak\n  options:\n    chardelay: %4\n")
                        .arg(i)
                        .arg(netPortNumbers.back())
                        .arg(lines[std::size_t(i)]->slavePath(), charDelay ? "true" : "false")
                        .toUtf8();
        }
        QFile config(dir.filePath("ser2net.yaml"));
        if (!config.open(QIODevice::WriteOnly) || config.write(yaml) != yaml.size()) return 1;
        config.close();
        ser2net.start(QStringLiteral("ser2net"), {"-n", "-u", "-c", config.fileName(), "-P", dir.filePath("ser2net.pid")});
        ser2net.waitForStarted(kPatienceMs);
        QElapsedTimer wait;
        wait.start();
        bool ready = false;
        while (!ready && wait.elapsed() < kPatienceMs && ser2net.state() == QProcess::Running) {
            ready = true;
            for (const quint16 port : netPortNumbers) ready = ready && LoopbackListening(port);
            if (!ready) QThread::msleep(50);
        }
        if (!ready) {
            std::fprintf(stderr, "ser2net did not start: %s\n", ser2net.readAllStandardError().constData());
            return 1;
        }
        for (const quint16 port : netPortNumbers) cliArgs << "--port" << QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
    }
    cliArgs << image;

    const double cpuBefore = CpuSecondsOfChildren();
    const double relayCpuBefore = CpuSeconds(RUSAGE_SELF);
    QProcess cli;
    cli.setProgram(QStringLiteral(TURNSTILE_CLI_PATH));
    cli.setArguments(cliArgs);
    cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    cli.start();
    // Plain progress lines (stdout is a pipe); the last "(N/N)" marks the end.
    const QString done = QStringLiteral("(%1/%1)").arg(blocks);
    int finished = 0;
    double lastDoneS = 0;
    double lastLocalS = 0;
    double lastNetS = 0;
    QStringList summary;
    const int budgetMs = int(wireS * 3000) + 60'000;
    while (cli.state() != QProcess::NotRunning || cli.canReadLine()) {
        if (!cli.canReadLine() && !cli.waitForReadyRead(200) && clock.elapsed() > budgetMs) break;
        while (cli.canReadLine()) {
            const QString l = QString::fromUtf8(cli.readLine()).trimmed();
            if (l.endsWith(done)) {
                ++finished;
                lastDoneS = clock.elapsed() / 1000.0;
                (l.startsWith("rfc2217://") ? lastNetS : lastLocalS) = lastDoneS;
            } else if (l.contains(" blocks, ")) {
                summary << l;
            }
        }
    }
    if (!cli.waitForFinished(kPatienceMs)) cli.kill();
    const double totalS = clock.elapsed() / 1000.0;
    const double cpuS = CpuSecondsOfChildren() - cpuBefore;
    // The relays run on this process's threads; the simulators are reaped here.
    const double relayCpuS = CpuSeconds(RUSAGE_SELF) - relayCpuBefore;
    relays.clear();
    const double simsBefore = CpuSecondsOfChildren();
    sims.clear();
    const double simCpuS = CpuSecondsOfChildren() - simsBefore;
    if (ser2net.state() != QProcess::NotRunning) {
        ser2net.terminate();
        if (!ser2net.waitForFinished(kPatienceMs)) ser2net.kill();
    }

    for (const QString& l : summary) std::printf("  %s\n", qPrintable(l));
    if (cli.exitCode() != 0 || finished != ports) {
        std::printf("FAILED: exit %d, %d of %d ports finished\n", cli.exitCode(), finished, ports);
        return 1;
    }
    std::printf("start -> last port at 100 %%      : %8.3f s\n", lastDoneS);
    std::printf("ratio to the line's time          : %8.4f (goal <= 1.02)\n", lastDoneS / wireS);
    if (netPorts > 0 && localPorts > 0)
        std::printf("  local ports' last at 100 %%      : %8.3f s, ratio %.4f\n"
                    "  ser2net ports' last at 100 %%    : %8.3f s, ratio %.4f\n",
                    lastLocalS, lastLocalS / wireS, lastNetS, lastNetS / wireS);
    std::printf("whole run, with the 2 s watchdog  : %8.3f s\n", totalS);
    std::printf("CLI CPU time: %.3f s, %.3f s per port (%.2f %% of one core per port)\n", cpuS, cpuS / ports,
                100.0 * cpuS / ports / totalS);
    std::printf("pacing's own CPU: simulators %.3f s, relays %.3f s (%.3f s per port)\n", simCpuS, relayCpuS,
                (simCpuS + relayCpuS) / ports);
    return lastDoneS / wireS <= 1.02 ? 0 : 1;
}
