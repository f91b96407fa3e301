// What the system knows of the ports: the serial ports plugged in now, as a
// test jig tells them apart (the device, its stable by-id and by-path names,
// its USB identity), and the device a port name leads to.
#pragma once

#include <QList>
#include <QString>

struct PortListing {
    QString name;        // the device's path (what --port takes)
    QString byId;        // /dev/serial/by-id/..., where the system keeps one
    QString byPath;      // /dev/serial/by-path/...: the socket of the hub or jig
    QString vidPid;      // "0403:6001", empty when unknown
    QString serialNumber;
    QString description;
};

QList<PortListing> ListPorts();

// The device a port name leads to: COM1 is /dev/ttyS0, a by-id or by-path
// link or the simulator's link is the device it points at. Every JSON record
// gives this as "device", beside the name as given ("port").
QString ResolvedDevice(const QString& portName);
