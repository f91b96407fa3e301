// OS CORNER of turnstile-cli, POSIX: terminals, the terminal's size and the
// command line's names as the system's bytes. A signal handler may do almost
// nothing, so it writes one byte to a pipe that a QSocketNotifier watches (the
// self-pipe). cli_os_win.cpp is its Windows counterpart.
#include "cli_os.h"

#include <QFile>
#include <QSocketNotifier>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli_os {

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}

void FailWritesPastFileLimit() {
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool IsTerminal(Stream stream) {
    return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

int TerminalColumns(Stream stream) {
    if (!IsTerminal(stream)) return 0;
    winsize size{};
    if (::ioctl(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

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

} // namespace cli_os
