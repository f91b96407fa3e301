/*
 * Opens the simulator's side of the serial line: either a fresh pseudo-terminal whose slave it
 * keeps open, or a named port. Both are set raw at 9600 baud, 8N1 and non-blocking, and reads and
 * writes go straight to the descriptor. It also places and removes the symlink that names the
 * pseudo-terminal. The link is swapped in by rename and removed only while it still points at this
 * run's device.
 */
#include "sim_line_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {
std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// cfmakeraw turns off echo and line editing; the flag changes then force 8 data bits, one stop
// bit, no parity, and neither hardware nor XON/XOFF flow control.
bool MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    t.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}
} // namespace

std::string SimLine::Open(const std::string& port) {
    // Any earlier descriptors are closed first, so Open can be called again on the same object.
    Close();
    if (port.empty()) {
        int master = -1;
        int slave = -1;
        char name[256] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return ErrnoText("openpty");
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        if (!MakeRaw(slave)) {
            const std::string error = ErrnoText("raw mode on the pseudo-terminal");
            ::close(master);
            ::close(slave);
            return error;
        }
        fd_ = master;
        slaveFd_ = slave;
        path_ = name;
    } else {
        const int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return ErrnoText(port);
        if (!MakeRaw(fd)) {
            const std::string error = ErrnoText("line settings of " + port);
            ::close(fd);
            return error;
        }
        fd_ = fd;
        path_ = port;
    }
    // openpty gives a blocking master, so O_NONBLOCK is added here for both branches alike.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return {};
}

void SimLine::Close() {
    if (fd_ >= 0) ::close(fd_);
    if (slaveFd_ >= 0) ::close(slaveFd_);
    fd_ = -1;
    slaveFd_ = -1;
}

ssize_t SimLine::Read(char* buffer, std::size_t size) {
    return ::read(fd_, buffer, size);
}

ssize_t SimLine::Write(const char* bytes, std::size_t size) {
    return ::write(fd_, bytes, size);
}

std::string PlaceLink(const std::string& link, const std::string& target) {
    struct stat st {};
    if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
        return link + " exists and is not a symlink; left alone";
    // Made under a temporary name and renamed over, so the link is never missing.
    const std::string temporary = link + ".new." + std::to_string(getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return ErrnoText("symlink " + link);
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        const std::string error = ErrnoText("symlink " + link);
        ::unlink(temporary.c_str());
        return error;
    }
    return {};
}

void RemoveLinkIfOurs(const std::string& link, const std::string& target) {
    char buffer[4096];
    // One byte of the buffer is left spare; a link target longer than that comes back cut short
    // and so never matches.
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (n < 0) return;
    if (std::string(buffer, static_cast<std::size_t>(n)) == target) ::unlink(link.c_str());
}
