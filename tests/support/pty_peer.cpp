/*
 * Wraps a pseudo-terminal pair: the test drives the master side, and the slave descriptor is kept
 * open beside the port under test. The master is non-blocking, so reads and writes loop, and while
 * they wait they run the Qt event loop in 5 ms steps so a port in the same thread can move bytes.
 */
#include "pty_peer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// cfmakeraw turns off echo, line editing and byte translation, so bytes pass through unchanged; a
// descriptor whose settings cannot be read is left as it is.
void makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) return;
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
}
} // namespace

PtyPeer::PtyPeer() {
    char name[256] = {};
    if (::openpty(&masterFd_, &slaveFd_, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    makeRaw(masterFd_);
    makeRaw(slaveFd_);
    ::fcntl(masterFd_, F_SETFL, ::fcntl(masterFd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    slavePath_ = QString::fromLocal8Bit(name);
}

PtyPeer::~PtyPeer() {
    closeMaster();
    if (slaveFd_ >= 0) ::close(slaveFd_);
}

bool PtyPeer::write(const QByteArray& bytes) {
    if (masterFd_ < 0) return false;
    qsizetype done = 0;
    QDeadlineTimer deadline(2000);
    while (done < bytes.size()) {
        const ssize_t n = ::write(masterFd_, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        // A zero write, EAGAIN (line full for now) and EINTR all retry until the 2 s deadline; any
        // other error gives up at once.
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (deadline.hasExpired()) return false;
        // The port under test has not taken what is on the line yet.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{masterFd_, POLLOUT, 0};
        ::poll(&p, 1, 5);
    }
    return true;
}

bool PtyPeer::waitUntilWaiting(int count, int timeoutMs) const {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        int waiting = 0;
        if (::ioctl(slaveFd_, TIOCINQ, &waiting) != 0) return false;
        if (waiting >= count) return true;
        if (deadline.hasExpired()) return false;
        ::usleep(1000);
    }
}

QByteArray PtyPeer::readAvailable() {
    QByteArray got;
    if (masterFd_ < 0) return got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        // With the master non-blocking, an empty queue makes read fail with EAGAIN, which ends the
        // loop, as a closed line or an error does.
        if (n <= 0) break;
        got.append(buffer, n);
    }
    return got;
}

QByteArray PtyPeer::readExactly(int n, int timeoutMs) {
    QByteArray got;
    if (masterFd_ < 0) return got;
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < n) {
        char buffer[4096];
        const ssize_t r =
            ::read(masterFd_, buffer, std::min<size_t>(sizeof buffer, n - got.size()));
        if (r > 0) {
            got.append(buffer, r);
            continue;
        }
        if (deadline.hasExpired()) break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        pollfd p{masterFd_, POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    return got;
}

void PtyPeer::closeMaster() {
    if (masterFd_ < 0) return;
    ::close(masterFd_);
    masterFd_ = -1;
}

// The kernel moves what was written on to the peer's side in the background,
// so the line is full only when a round after a pause takes nothing more.
bool PtyPeer::fillLineTowardsPeer() {
    const int fd = slaveFd_;
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const QByteArray filler(4096, 'f');
    bool full = false;
    for (int round = 0; round < 100 && !full; ++round) {
        qint64 taken = 0;
        bool refused = true;
        // Big pieces first, then single bytes into what room is left.
        for (const qsizetype piece : {filler.size(), qsizetype(1)}) {
            ssize_t n;
            while ((n = ::write(fd, filler.constData(), size_t(piece))) > 0)
                taken += n;
            // A write that stopped for lack of room leaves errno at EAGAIN; any other stop in
            // either piece size clears refused and ends the fill as failed.
            refused = refused && errno == EAGAIN;
        }
        if (!refused) break;
        // The first round cannot count: only a later round that takes no byte after the 20 ms
        // pause shows the kernel has stopped moving bytes on.
        full = round > 0 && taken == 0;
        ::usleep(20000);
    }
    ::fcntl(fd, F_SETFL, flags);
    return full;
}

QByteArray PtyPeer::drain() {
    QByteArray drained;
    // Keeps reading while each pass finds bytes, pausing about 20 ms between passes so the port
    // under test can send what it still holds.
    for (QByteArray more = readAvailable(); !more.isEmpty(); more = readAvailable()) {
        drained += more;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ::usleep(20000);
    }
    return drained;
}
