// OS CORNER: the only file of turnstile-cli that calls the operating system.
// A signal handler may do almost nothing, so on POSIX it writes one byte to a
// pipe that a QSocketNotifier watches (the self-pipe); on Windows the console
// control handler runs on a thread of its own and queues the signal.
#include "cli_os.h"


#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace cli_os {

bool StdoutIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) == 1;
#endif
}

namespace {
InterruptWatcher* gWatcher = nullptr;
}

#ifdef _WIN32

namespace {
BOOL WINAPI OnConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
    if (gWatcher) QMetaObject::invokeMethod(gWatcher, &InterruptWatcher::interrupted, Qt::QueuedConnection);
    return TRUE;
}
} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    gWatcher = this;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

InterruptWatcher::~InterruptWatcher() {
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    gWatcher = nullptr;
}

void InterruptWatcher::onWakeUp() {}

#else

namespace {
int gPipe[2] = {-1, -1};
QSocketNotifier* gNotifier = nullptr;

void SetHandler(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

extern "C" void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1); // a full pipe loses nothing that matters
    // A second Ctrl-C ends the process at once, should the orderly end hang.
    SetHandler(SIG_DFL);
}
} // namespace

InterruptWatcher::InterruptWatcher(QObject* parent) : QObject(parent) {
    gWatcher = this;
    if (::pipe(gPipe) != 0) return; // no pipe: Ctrl-C keeps its default and ends the process
    for (int fd : gPipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(gPipe[1], F_SETFL, O_NONBLOCK);
    gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(gNotifier, &QSocketNotifier::activated, this, &InterruptWatcher::onWakeUp);
    SetHandler(OnSignal);
}

InterruptWatcher::~InterruptWatcher() {
    SetHandler(SIG_DFL);
    delete gNotifier;
    gNotifier = nullptr;
    for (int& fd : gPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    gWatcher = nullptr;
}

void InterruptWatcher::onWakeUp() {
    char bytes[16];
    [[maybe_unused]] const ssize_t n = ::read(gPipe[0], bytes, sizeof bytes);
    emit interrupted();
}

#endif

} // namespace cli_os
