// ports: the serial ports the system reports, one a line (name, by-id name,
// by-path name, VID:PID, serial number, description), or a JSON list with
// --json.
#pragma once

#include "exit_codes.h"
#include "port_catalog.h"

#include <QByteArray>
#include <QString>

QString PortLine(const PortListing& port);
QByteArray PortsJson(const QList<PortListing>& ports);

ExitCode RunPorts(bool json);
