// OS CORNER: the only file of turnstile-cli that calls the operating system.
// A signal handler may do almost nothing, so on POSIX it writes one byte to a
// pipe that a QSocketNotifier watches (the self-pipe); on Windows the console
// control handler runs on a thread of its own and queues the signal.
#include "cli_os.h"

#include <QFile>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <QSocketNotifier>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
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
} // namespace

#ifdef Q_OS_WIN

// Windows hands the arguments over in the system's code page, which is what
// decodeName reads; there is nothing to keep.
QString FileArgument(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }
QString PortArgument(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

#else

namespace {
// True when Qt's name for these bytes turns back into the same bytes.
bool DecodesExactly(const std::string& bytes, const QString& name) {
    return QFile::encodeName(name) == QByteArray::fromStdString(bytes);
}
} // namespace

QString FileArgument(const std::string& bytes) {
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(bytes));
#ifdef __linux__
    if (DecodesExactly(bytes, decoded)) return decoded;
    // Only a regular file: opening a FIFO or a device could wait or act.
    struct stat info {};
    if (::stat(bytes.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return decoded;
    // Kept open for the whole run (closed on exec): the name below lives as
    // long as the descriptor, and each reading opens the file anew through it.
    // O_NONBLOCK and the second look keep a file swapped meanwhile for a FIFO
    // from holding the run.
    const int fd = ::open(bytes.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return decoded;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return decoded;
    }
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
#else
    return decoded;
#endif
}

QString PortArgument(const std::string& bytes) {
    const QString decoded = QFile::decodeName(QByteArray::fromStdString(bytes));
    if (DecodesExactly(bytes, decoded)) return decoded;
    char resolved[PATH_MAX];
    if (::realpath(bytes.c_str(), resolved) == nullptr) return decoded;
    const std::string device(resolved);
    const QString name = QFile::decodeName(QByteArray::fromStdString(device));
    return DecodesExactly(device, name) ? name : decoded;
}

#endif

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
    sigaction(SIGHUP, &action, nullptr); // the terminal went away: end as for SIGTERM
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
