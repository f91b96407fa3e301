#include "ports_command.h"

#include "console_out.h"
#include "json_out.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {
QString OrDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
} // namespace

QString PortLine(const PortListing& p) {
    return QStringList{p.name, OrDash(p.byId), OrDash(p.byPath), OrDash(p.vidPid), OrDash(p.serialNumber),
                       OrDash(p.description)}
        .join(QLatin1Char('\t'));
}

QByteArray PortsJson(const QList<PortListing>& ports) {
    QJsonArray list;
    for (const PortListing& p : ports)
        list.append(QJsonObject{{QStringLiteral("name"), p.name},
                                {QStringLiteral("by_id"), JsonText(p.byId)},
                                {QStringLiteral("by_path"), JsonText(p.byPath)},
                                {QStringLiteral("vid_pid"), JsonText(p.vidPid)},
                                {QStringLiteral("serial_number"), JsonText(p.serialNumber)},
                                {QStringLiteral("description"), JsonText(p.description)}});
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
