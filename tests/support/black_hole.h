// Network peers on 127.0.0.1 for the openings' tests: a black hole (a
// listening socket whose queue is full, so that the system drops every
// further connection request unanswered), and the count of connections to a
// port, to show that nothing was left connected.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class BlackHole {
public:
    BlackHole() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 0);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
        filled_ = ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~BlackHole() {
        ::close(filler_);
        ::close(fd_);
    }
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    quint16 port() const { return port_; }
    bool filled() const { return filled_; }

private:
    int fd_ = -1;
    int filler_ = -1;
    quint16 port_ = 0;
    bool filled_ = false;
};

// Connections to 127.0.0.1:port on this machine that are made or being made
// (established, or the request sent), from the system's table of sockets.
inline int LoopbackConnectionsTo(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return -1;
    // "  0: 0100007F:9C40 0100007F:1F90 01 ..." : local address, remote, state
    const QByteArray remote = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    int count = 0;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && (fields[3] == "01" || fields[3] == "02")) ++count;
    }
    return count;
}
