// OS CORNER of the serial layer, Linux and the other POSIX systems: with
// os_port_win.cpp the only files of the program that call the operating
// system directly (see os_port.h). The build takes one of the two.
#include "os_port.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace comport_os {

PortClaim::~PortClaim() {
    Release();
}

int PortClaim::Acquire(const QString& devicePath) {
    Release();
    const QByteArray path = QFile::encodeName(devicePath);
    // O_NONBLOCK: a serial line without carrier would otherwise block the open.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // TIOCEXCL (set by QSerialPort) does not stop root, and QSerialPort's lock
    // file is named after the path, so a link or another name for the same
    // device gets through both. An advisory lock on the device itself holds
    // whatever the name, and is the one other serial tools take too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? EBUSY : error;
    }
    fd_ = fd;
    return 0;
}

int PortClaim::LineError() const {
    if (fd_ < 0) return EBADF;
    termios settings{};
    return ::tcgetattr(fd_, &settings) == 0 ? 0 : errno;
}

PortClaim::LineWait PortClaim::WaitWritable(int timeoutMs) const {
    if (fd_ < 0) return LineWait::Writable;
    pollfd line{fd_, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&line, 1, std::max(timeoutMs, 0));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return LineWait::Failed;
    if (ready == 0) return LineWait::TimedOut;
    // Room on the line first: a hang-up that still takes output lets the
    // write itself report what went wrong. Without room, an error, a hang-up
    // or a descriptor that is no longer valid never clears by waiting.
    if (line.revents & POLLOUT) return LineWait::Writable;
    if (line.revents & (POLLERR | POLLHUP | POLLNVAL)) return LineWait::Failed;
    return LineWait::TimedOut;
}

void PortClaim::Release() {
    if (fd_ < 0) return;
    ::close(fd_); // drops the lock with it
    fd_ = -1;
}

EComPort::Reason ReasonOf(int systemCode) {
    switch (systemCode) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return EComPort::Reason::NoSuchDevice;
    case EACCES:
    case EPERM:
        return EComPort::Reason::AccessDenied;
    case EBUSY:
        return EComPort::Reason::Busy;
    case EISDIR:
        return EComPort::Reason::NotSerialPort;
    case ENAMETOOLONG:
        return EComPort::Reason::NameTooLong;
    default:
        return EComPort::Reason::Other;
    }
}

bool DeviceExists(const QString& devicePath) {
    struct stat entry{};
    return ::stat(QFile::encodeName(devicePath).constData(), &entry) == 0;
}

int LockFileNameError(const QString& devicePath) {
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"))) name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    const qsizetype length = QFile::encodeName(QStringLiteral("LCK..") + name).size();
    return length > NAME_MAX ? ENAMETOOLONG : 0;
}

int BusyCode() {
    return EBUSY;
}
int NoSuchDeviceCode() {
    return ENOENT;
}
int BadSettingCode() {
    return EINVAL;
}
int NotOpenCode() {
    return EBADF;
}
int TimedOutCode() {
    return ETIMEDOUT;
}
int IoErrorCode() {
    return EIO;
}

QList<StableName> StableNames(StableFolder folder) {
    QList<StableName> names;
    const QDir dir(folder == StableFolder::ById ? QStringLiteral("/dev/serial/by-id")
                                                : QStringLiteral("/dev/serial/by-path"));
    const auto entries = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        names << StableName{entry.absoluteFilePath(), entry.canonicalFilePath()};
    return names;
}

QString SystemPath(const QString& portName) {
    static const QRegularExpression comName(QStringLiteral("^COM([1-9]|1[0-2])$"));
    const QRegularExpressionMatch match = comName.match(portName);
    if (match.hasMatch()) return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./")) ||
        portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

QString ListedName(const QSerialPortInfo& info) {
    return info.systemLocation();
}

bool SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count) {
    const int fd = int(socket);
    const int on = 1;
    bool ok = ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds) == 0 && ok;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 && ok;
    // Unacknowledged data counts too: a server gone while we write is
    // noticed in the same time.
    const unsigned timeoutMs = unsigned(idleSeconds + intervalSeconds * count) * 1000u;
    ok = ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof timeoutMs) == 0 && ok;
    return ok;
}

} // namespace comport_os
