#include "ports_command.h"

#include "comport.h"
#include "console_out.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>

namespace {
QString Hex4(quint16 v) { return QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')); }
QString OrDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
} // namespace

QList<PortListing> ListPorts() {
    // AvailableSystemPorts adds the stable names after the devices; a stable
    // name is a link to one of them.
    QStringList stable;
    for (const QString& name : AvailableSystemPorts())
        if (QFileInfo(name).isSymLink()) stable << name;

    QList<PortListing> list;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortListing p;
        p.name = info.systemLocation();
        for (const QString& link : stable)
            if (QFileInfo(link).canonicalFilePath() == QFileInfo(p.name).canonicalFilePath()) p.byId = link;
        if (info.hasVendorIdentifier() && info.hasProductIdentifier())
            p.vidPid = Hex4(info.vendorIdentifier()) + QLatin1Char(':') + Hex4(info.productIdentifier());
        p.serialNumber = info.serialNumber();
        p.description = info.description();
        list << p;
    }
    return list;
}

QString PortLine(const PortListing& p) {
    return QStringList{p.name, OrDash(p.byId), OrDash(p.vidPid), OrDash(p.serialNumber),
                       OrDash(p.description)}
        .join(QLatin1Char('\t'));
}

QByteArray PortsJson(const QList<PortListing>& ports) {
    QJsonArray list;
    for (const PortListing& p : ports)
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("by_id"), p.byId},
                                {QStringLiteral("vid_pid"), p.vidPid},
                                {QStringLiteral("serial_number"), p.serialNumber},
                                {QStringLiteral("description"), p.description}});
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

ExitCode RunPorts(bool json) {
    const QList<PortListing> ports = ListPorts();
    if (json)
        WriteOut(QString::fromUtf8(PortsJson(ports)));
    else
        for (const PortListing& p : ports) PrintOut(PortLine(p));
    return ExitCode::Ok;
}
