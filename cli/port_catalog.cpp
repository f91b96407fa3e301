/*
 * Builds the list of serial ports from Qt's serial port info, joining each device to its stable
 * by-id and by-path links by canonical path. It also maps a port name to the device it finally
 * leads to.
 */
#include "port_catalog.h"

#include "os_port.h"
#include "port_names.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

// Four lowercase hex digits, zero-padded: 0x403 gives "0403".
QString Hex4(quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); }

QString LinkTo(const QList<comport_os::StableName>& links, const QString& device) {
    for (const comport_os::StableName& link : links)
        if (!link.device.isEmpty() && link.device == device) return link.path;
    return {};
}

} // namespace

QList<PortListing> ListPorts() {
    const QList<comport_os::StableName> byId = comport_os::StableNames(comport_os::StableFolder::ById);
    const QList<comport_os::StableName> byPath = comport_os::StableNames(comport_os::StableFolder::ByPath);
    QList<PortListing> list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortListing p;
        p.name = info.systemLocation();
        // Symlinks are resolved here, so a port listed under a link still compares equal to the
        // link's target device.
        const QString device = QFileInfo(p.name).canonicalFilePath();
        p.byId = LinkTo(byId, device);
        p.byPath = LinkTo(byPath, device);
        // vidPid is set only when both identifiers are known; otherwise it stays empty.
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            p.vidPid = Hex4(info.vendorIdentifier()) + QLatin1Char(':') + Hex4(info.productIdentifier());
        p.serialNumber = info.serialNumber();
        p.description = info.description();
        list << p;
    }
    return list;
}

QString ResolvedDevice(const QString& portName) {
    if (portName.isEmpty()) return {};
    const QString path = SystemPortPath(portName);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical; // a device that is gone keeps its name
}
