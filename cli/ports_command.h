// ports: the serial ports the system reports, one a line (name, by-id name,
// VID:PID, serial number, description), or a JSON list with --json.
#pragma once

#include "exit_codes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

struct PortListing {
    QString name;        // what --port takes (the system location)
    QString byId;        // the stable by-id name, where the system keeps one
    QString vidPid;      // "0403:6001", empty when unknown
    QString serialNumber;
    QString description;
};

QList<PortListing> ListPorts();
QString PortLine(const PortListing& port);
QByteArray PortsJson(const QList<PortListing>& ports);

ExitCode RunPorts(bool json);
