// A signal handler may do almost nothing: it writes the signal's number into
// a socket pair whose other end a QSocketNotifier watches.
#include "end_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gPair[2] = {-1, -1};
QSocketNotifier* gNotifier = nullptr;
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals) sigaction(s, &action, nullptr);
}

extern "C" void OnEndSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(gPair[1], &byte, 1); // a full pair has been told already
    // A second signal ends the process at once, should the orderly end hang.
    SetHandler(SIG_DFL);
}

QString NameOf(int number) {
    switch (number) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGHUP: return QStringLiteral("SIGHUP");
    case SIGINT: return QStringLiteral("SIGINT");
    default: return QStringLiteral("signal %1").arg(number);
    }
}
} // namespace

EndSignalWatcher::EndSignalWatcher(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gPair) != 0) return; // the signals keep their default
    for (const int fd : gPair) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(gPair[1], F_SETFL, O_NONBLOCK);
    gNotifier = new QSocketNotifier(gPair[0], QSocketNotifier::Read, this);
    connect(gNotifier, &QSocketNotifier::activated, this, &EndSignalWatcher::onWakeUp);
    SetHandler(OnEndSignal);
}

EndSignalWatcher::~EndSignalWatcher() {
    SetHandler(SIG_DFL);
    delete gNotifier;
    gNotifier = nullptr;
    for (int& fd : gPair) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void EndSignalWatcher::onWakeUp() {
    char bytes[16];
    const ssize_t n = ::read(gPair[0], bytes, sizeof bytes);
    if (n > 0) emit endRequested(NameOf(bytes[0]));
}
