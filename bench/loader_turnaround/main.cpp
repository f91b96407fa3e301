// Firmware loading turnaround: a 256-block image loaded through the real window
// over a pseudo-terminal, against a boot loader that this program plays on the
// master side, on a thread of its own, answering at once.
//
// The window's own time for an answer runs from the moment the boot loader has
// written the answer's last byte to the moment it reads the first byte of the
// reply; a block takes two answers ("OK" -> "CR", "OW" -> next "GA" or "SPE").
// Prints median and worst per block and per answer, and the total time.
//
//   bench_loader_turnaround [BLOCKS]     (1..256, default 256)
#include "application.h"
#include "key_crc16.h"
#include "mainwindow.h"
#include "pty_peer.h"
#include "widgets.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::uint8_t imageByte(int block, int pos) {
    return std::uint8_t(block * 37 + pos * 11 + 5);
}

QByteArray blockBytes(int block) {
    QByteArray bytes;
    for (int pos = 0; pos < 268; ++pos)
        bytes += char(imageByte(block, pos));
    return bytes;
}

QByteArray headFrame(const QByteArray& block) {
    std::uint8_t low = 0, high = 0;
    CalcCrc16(reinterpret_cast<const std::uint8_t*>(block.constData()), 10, low, high);
    return QByteArray("GA") + block.left(10) + char(low) + char(high);
}

QByteArray checkAndData(const QByteArray& block) {
    return QByteArray("CR") + block.mid(266, 2) + QByteArray("D") + block.mid(10, 256);
}

// The boot loader on the master side of the line, with blocking waits.
class BootLoader {
public:
    explicit BootLoader(int fd) : fd_(fd) {}

    // Writes an answer; returns the time its last byte left.
    Clock::time_point answer(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write failed");
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 5000) == 0) fail("the line does not take the answer");
        }
        return Clock::now();
    }

    // Reads a reply of exactly the expected bytes; returns the time its first
    // byte was read.
    Clock::time_point expect(const QByteArray& expected) {
        QByteArray got;
        Clock::time_point first{};
        while (got.size() < expected.size()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5000) == 0)
                fail("no reply; expected " + expected.left(3).toStdString() + "...");
            char buffer[512];
            const ssize_t n = ::read(
                fd_, buffer, std::min<size_t>(sizeof buffer, size_t(expected.size() - got.size())));
            if (n > 0) {
                if (got.isEmpty()) first = Clock::now();
                got.append(buffer, n);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                fail("read failed");
            }
        }
        if (got != expected)
            fail("reply differs: got " + got.left(16).toHex(' ').toStdString() + ", expected " +
                 expected.left(16).toHex(' ').toStdString());
        return first;
    }

    struct Failure {
        std::string what;
    };

private:
    [[noreturn]] static void fail(const std::string& what) { throw Failure{what}; }
    int fd_;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
    double median, worst;
};
Stats statsOf(std::vector<double> v) {
    if (v.empty()) return {0, 0};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.back()};
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication app(argc, argv);
    const int blocks = argc > 1 ? std::atoi(argv[1]) : 256;
    if (blocks < 1 || blocks > 256) {
        std::fprintf(stderr, "usage: %s [BLOCKS 1..256]\n", argv[0]);
        return 2;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("image.txt"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 2;
        for (int b = 0; b < blocks; ++b)
            f.write(blockBytes(b).toHex().toUpper() + "\r\n");
    }

    PtyPeer line;
    QStringList shown;
    ConsoleDialogs dialogs;
    dialogs.message = [&](const QString& text, const QString&) { shown << text; };
    dialogs.handleException = [&](std::exception_ptr e) { shown << ExceptionText(e); };
    dialogs.chooseFirmwareFile = [&] { return path; };
    dialogs.systemPorts = [] { return QStringList{}; };
    TForm1 form(dialogs);
    form.ComboBox1->setEditText(line.slavePath());
    form.Button2->click();
    form.Button15->click();
    if (!form.Turniket1->Connected()) {
        std::fprintf(stderr, "cannot connect to %s\n", qPrintable(line.slavePath()));
        return 1;
    }

    // Per answer: the window's time from the answer to its reply.
    std::vector<double> readyMs, headOkMs, writtenMs, perBlockMs;
    std::string failure;
    Clock::time_point finished{};
    std::atomic<bool> done{false};

    std::thread bootLoader([&] {
        BootLoader peer(line.masterFd());
        try {
            peer.expect("ASP");
            readyMs.push_back(ms(peer.expect(headFrame(blockBytes(0))) - peer.answer("SPM")));
            for (int b = 0; b < blocks; ++b) {
                const double headOk =
                    ms(peer.expect(checkAndData(blockBytes(b))) - peer.answer("OK"));
                const auto owSent = peer.answer("OW");
                const QByteArray next =
                    b + 1 < blocks ? headFrame(blockBytes(b + 1)) : QByteArray("SPE");
                const double written = ms(peer.expect(next) - owSent);
                headOkMs.push_back(headOk);
                writtenMs.push_back(written);
                perBlockMs.push_back(headOk + written);
            }
            finished = Clock::now();
        } catch (const BootLoader::Failure& f) {
            failure = f.what;
        }
        done = true;
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });

    const Clock::time_point pressed = Clock::now();
    form.Button16->click();
    if (!done) app.exec();
    bootLoader.join();
    form.Loader->Abort(); // as if the controller had fallen silent: hand the line back

    const QStringList log = form.LogLines();
    if (failure.empty() &&
        (log.isEmpty() || log.last() != QStringLiteral("Loading is finished!!!!")))
        failure = "the log does not end in \"Loading is finished!!!!\"";
    if (!shown.isEmpty()) failure += " shown: " + shown.join(QStringLiteral(" | ")).toStdString();
    if (!failure.empty()) {
        std::fprintf(stderr, "loading failed: %s\n", failure.c_str());
        return 1;
    }

    const Stats block = statsOf(perBlockMs);
    const Stats headOk = statsOf(headOkMs);
    const Stats written = statsOf(writtenMs);
    double programTotal = readyMs.front();
    for (double v : perBlockMs)
        programTotal += v;
    const double total = ms(finished - pressed);

    std::printf("%d blocks through the window over %s\n", blocks, qPrintable(line.slavePath()));
    std::printf("window's time per block (OK -> CR, OW -> GA/SPE): median %.3f ms, worst %.3f ms\n",
                block.median, block.worst);
    std::printf("  OK  -> CR          : median %.3f ms, worst %.3f ms\n", headOk.median,
                headOk.worst);
    std::printf("  OW  -> GA or SPE   : median %.3f ms, worst %.3f ms\n", written.median,
                written.worst);
    std::printf("  SPM -> GA (once)   : %.3f ms\n", readyMs.front());
    std::printf("total: press of \"Прошить\" to \"SPE\" %.1f ms; the window's share %.1f ms\n",
                total, programTotal);
    return 0;
}
