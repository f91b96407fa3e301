#include "port_names.h"

#include "net_address.h"
#include "os_port.h"

#include <QRegularExpression>
#include <QSerialPortInfo>

QString SystemPortPath(const QString& portName) {
    // A device server's port is reached by its name.
    if (IsNetworkPortName(portName.toStdString())) return portName;
#ifdef _WIN32
    return portName;
#else
    static const QRegularExpression comName(QStringLiteral("^COM([1-9]|1[0-2])$"));
    const QRegularExpressionMatch match = comName.match(portName);
    if (match.hasMatch()) return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    if (portName.startsWith(QLatin1Char('/')) || portName.startsWith(QLatin1String("./")) ||
        portName.startsWith(QLatin1String("../")))
        return portName;
    return QStringLiteral("/dev/") + portName;
#endif
}

QStringList AvailableSystemPorts() {
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports) {
#ifdef _WIN32
        names << info.portName();
#else
        names << info.systemLocation();
#endif
    }
    names << comport_os::StableDeviceNames();
    names.removeDuplicates();
    return names;
}
