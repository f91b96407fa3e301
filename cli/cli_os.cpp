// OS CORNER: the only file of turnstile-cli that calls the operating system.
// A signal handler may do almost nothing, so on POSIX it writes one byte to a
// pipe that a QSocketNotifier watches (the self-pipe); on Windows the console
// control handler runs on a thread of its own and queues the signal.
#include "cli_os.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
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

void FailWritesPastFileLimit() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool IsTerminal(Stream stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream == Stream::Out ? stdout : stderr)) != 0;
#else
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
#endif
}

int TerminalColumns(Stream stream) {
    if (!IsTerminal(stream)) return 0;
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info;
    const HANDLE handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
    winsize size{};
    if (::ioctl(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
#endif
}

namespace {
InterruptWatcher* gWatcher = nullptr;
} // namespace

#ifdef _WIN32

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

extern "C" void OnSignal(int number) {
    const char byte = char(number); // which one, for the trace's end record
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
    const ssize_t n = ::read(gPipe[0], bytes, sizeof bytes);
    if (n > 0 && signalName_.isEmpty()) {
        switch (bytes[0]) {
        case SIGINT: signalName_ = QStringLiteral("SIGINT"); break;
        case SIGTERM: signalName_ = QStringLiteral("SIGTERM"); break;
        case SIGHUP: signalName_ = QStringLiteral("SIGHUP"); break;
        default: break;
        }
    }
    emit interrupted();
}

#endif

#ifdef _WIN32

ResizeWatcher::ResizeWatcher(Stream stream, QObject* parent)
    : QObject(parent), stream_(stream), columns_(TerminalColumns(stream)) {
    auto* look = new QTimer(this);
    connect(look, &QTimer::timeout, this, &ResizeWatcher::onWakeUp);
    look->start(500);
}

ResizeWatcher::~ResizeWatcher() = default;

void ResizeWatcher::onWakeUp() {
    const int columns = TerminalColumns(stream_);
    if (columns == columns_) return;
    columns_ = columns;
    emit resized();
}

#else

namespace {
int gResizePipe[2] = {-1, -1};

extern "C" void OnResize(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gResizePipe[1], &byte, 1); // a full pipe has told it already
}
} // namespace

ResizeWatcher::ResizeWatcher(Stream stream, QObject* parent)
    : QObject(parent), stream_(stream), columns_(TerminalColumns(stream)) {
    if (::pipe(gResizePipe) != 0) return; // no pipe: the width read at the start stays
    for (int fd : gResizePipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(gResizePipe[1], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(gResizePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &ResizeWatcher::onWakeUp);
    struct sigaction action {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
}

ResizeWatcher::~ResizeWatcher() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(SIGWINCH, &action, nullptr);
    for (QSocketNotifier* n : findChildren<QSocketNotifier*>()) delete n;
    for (int& fd : gResizePipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void ResizeWatcher::onWakeUp() {
    char bytes[16];
    [[maybe_unused]] const ssize_t n = ::read(gResizePipe[0], bytes, sizeof bytes);
    // Several signals may have come: the width now is what counts.
    columns_ = TerminalColumns(stream_);
    emit resized();
}

#endif

} // namespace cli_os
