/*
 * Maps typed port names to the devices they open and lists this machine's ports, leaving the
 * system-specific parts to comport_os.
 */
#include "port_names.h"

#include "net_address.h"
#include "os_port.h"

#include <QSerialPortInfo>

QString SystemPortPath(const QString& portName) {
    // A device server's port is reached by its name.
    if (IsNetworkPortName(portName.toStdString())) return portName;
    return comport_os::SystemPath(portName);
}

QStringList AvailableSystemPorts() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) names << comport_os::ListedName(info);
    for (const comport_os::StableName& stable : comport_os::StableNames(comport_os::StableFolder::ById))
        names << stable.path;
    // A stable name may equal a listed one, so repeats are dropped, keeping the first.
    names.removeDuplicates();
    return names;
}
