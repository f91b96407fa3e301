// The serial ports plugged in now, as a test jig tells them apart: the
// device, its stable by-id and by-path names, and its USB identity.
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
