#include "port_catalog.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

QString Hex4(quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); }

// The links in one of the system's folders of stable names, each with the
// device it leads to. The folders are missing where the system keeps none.
struct Link {
    QString path;
    QString device;
};
QList<Link> LinksIn(const QString& folder) {
    QList<Link> links;
    const QDir dir(folder);
    const auto entries = dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries)
        links << Link{entry.absoluteFilePath(), entry.canonicalFilePath()};
    return links;
}

QString LinkTo(const QList<Link>& links, const QString& device) {
    for (const Link& link : links)
        if (!link.device.isEmpty() && link.device == device) return link.path;
    return {};
}

} // namespace

QList<PortListing> ListPorts() {
    const QList<Link> byId = LinksIn(QStringLiteral("/dev/serial/by-id"));
    const QList<Link> byPath = LinksIn(QStringLiteral("/dev/serial/by-path"));
    QList<PortListing> list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortListing p;
        p.name = info.systemLocation();
        const QString device = QFileInfo(p.name).canonicalFilePath();
        p.byId = LinkTo(byId, device);
        p.byPath = LinkTo(byPath, device);
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            p.vidPid = Hex4(info.vendorIdentifier()) + QLatin1Char(':') + Hex4(info.productIdentifier());
        p.serialNumber = info.serialNumber();
        p.description = info.description();
        list << p;
    }
    return list;
}
