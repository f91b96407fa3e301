// ports: the serial ports the system reports, one a line (name, by-id name,
// by-path name, VID:PID, serial number, description), or with --json one
// JSON object a line, its fields named as in the flash record.
#pragma once

#include "exit_codes.h"
#include "port_catalog.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

QString PortLine(const PortListing& port);
// {"name", "device", "by_id", "by_path", "usb": {"vid", "pid", "serial"} or
// null, "description"}
QJsonObject PortJson(const PortListing& port);
// The USB fields of a listed port, as every record gives them; null when the
// system knows no VID:PID.
QJsonValue UsbJson(const PortListing& port);

ExitCode RunPorts(bool json);
