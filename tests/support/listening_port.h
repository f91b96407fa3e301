// Whether something listens on 127.0.0.1:PORT, read from the system's table of
// sockets (Linux) without touching the port: binding it to find out could take
// it from a server that is just starting, and connecting would make a server
// such as ser2net open its line for a moment.
#pragma once

#include <QFile>
#include <QString>

inline bool LoopbackListening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly)) return false;
    // "  0: 0100007F:1F90 00000000:0000 0A ..." : local address, remote, state (0A: listen)
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // The table has no size: atEnd() would say so at once; read it whole.
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[1] == local && fields[3] == "0A") return true;
    }
    return false;
}
