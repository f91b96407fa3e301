// What a --port value names. A production jig tells its sockets apart by
// stable names, so a port may be given as a path, COM1..COM12, the bare name
// of a by-id or by-path link or of a listed device (ttyUSB0), or a USB serial
// number ("serial:A1B2C3"). Any other bare name is refused: looked up under
// /dev it would only fail later as "not found".
#pragma once

#include "exit_codes.h"
#include "port_catalog.h"

#include <QList>
#include <QString>

struct PortArgument {
    QString device;  // what the serial layer opens; empty when refused
    QString refusal; // why not, for the operator
    ExitCode code = ExitCode::Ok; // Usage for a name that cannot be a port, PortOpen for one not plugged in
    // The refusal as a stable code for a JSON record: "usage", "port_missing"
    // (no adapter has the serial number) or "port_ambiguous" (several have it).
    const char* result = "ok";
};

inline constexpr const char* kSerialNumberPrefix = "serial:";

// True when resolving `given` needs the list of ports plugged in.
bool NeedsPortList(const QString& given);

PortArgument ResolvePortArgument(const QString& given, const QList<PortListing>& ports);
