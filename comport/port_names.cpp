#include "port_names.h"

#include "os_port.h"

#include <QSerialPortInfo>

QString SystemPortPath(const QString& portName) {
    return comport_os::SystemPath(portName);
}

QStringList AvailableSystemPorts() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) names << comport_os::ListedName(info);
    for (const comport_os::StableName& stable : comport_os::StableNames(comport_os::StableFolder::ById))
        names << stable.path;
    names.removeDuplicates();
    return names;
}
