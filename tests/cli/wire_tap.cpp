/*
 * Relays bytes both ways between the pseudo-terminal master that a program under test writes
 * through and the simulator's line, keeping a copy of each direction. The constructor opens the
 * simulator's line raw and non-blocking, then watches both descriptors with read notifiers. Each
 * notification hands the readable side's bytes to the other side through pass and appends them to
 * the matching copy. Notifiers fire only while the event loop runs, so the copies grow only while
 * the test waits.
 */
#include "wire_tap.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

WireTap::WireTap(int programMasterFd, const QString& simulatorPath) : programFd_(programMasterFd) {
    // Non-blocking, so the read loop in pass ends with an error once the line is drained instead
    // of hanging.
    simFd_ = ::open(QFile::encodeName(simulatorPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // Without the line, no notifiers are made and ok() reports false.
    if (simFd_ < 0) return;
    // Raw mode, so the simulator's line neither echoes nor translates the bytes passing through.
    termios t{};
    ::tcgetattr(simFd_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(simFd_, TCSANOW, &t);
    programSide_ = new QSocketNotifier(programFd_, QSocketNotifier::Read, this);
    simSide_ = new QSocketNotifier(simFd_, QSocketNotifier::Read, this);
    connect(programSide_, &QSocketNotifier::activated, this,
            [this] { pass(programFd_, simFd_, fromProgram_); });
    connect(simSide_, &QSocketNotifier::activated, this,
            [this] { pass(simFd_, programFd_, fromSimulator_); });
}

WireTap::~WireTap() {
    // The notifiers go before the descriptor is closed, so none is left watching a closed
    // descriptor.
    delete programSide_;
    delete simSide_;
    if (simFd_ >= 0) ::close(simFd_);
}

void WireTap::pass(int from, int to, QByteArray& copy) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return; // nothing more now, or the other side closed
        // Bytes are copied before they are written, so bytes that cannot be delivered still show
        // in the copy.
        copy.append(buffer, n);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w > 0) {
                done += w;
            } else if (errno == EAGAIN) {
                // A full line gives EAGAIN: wait up to 1000 ms for room, then try the rest again.
                pollfd p{to, POLLOUT, 0};
                ::poll(&p, 1, 1000);
            } else {
                return; // the line is gone; what was read stays in the copy
            }
        }
    }
}
