/*
 * Prints each listed port either as a tab-separated line or as one JSON object a line. Missing
 * fields become "-" in the line, so every line keeps six columns for splitting.
 */
#include "ports_command.h"

#include "console_out.h"

#include "port_catalog.h"

#include <QStringList>

namespace {
QString OrDash(const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; }
} // namespace

QString PortLine(const PortListing& p) {
    return QStringList{p.name, OrDash(p.byId), OrDash(p.byPath), OrDash(p.vidPid), OrDash(p.serialNumber),
                       OrDash(p.description)}
        .join(QLatin1Char('\t'));
}

QJsonValue UsbJson(const PortListing& p) {
    // With no VID:PID the whole usb field is null, not an object of empty fields.
    if (p.vidPid.isEmpty()) return QJsonValue(QJsonValue::Null);
    // "0403:6001" splits at the colon into vid "0403" and pid "6001".
    return QJsonObject{{QStringLiteral("vid"), p.vidPid.section(QLatin1Char(':'), 0, 0)},
                       {QStringLiteral("pid"), p.vidPid.section(QLatin1Char(':'), 1, 1)},
                       {QStringLiteral("serial"), JsonText(p.serialNumber)}};
}

QJsonObject PortJson(const PortListing& p) {
    return {{QStringLiteral("name"), p.name},
            {QStringLiteral("device"), JsonText(ResolvedDevice(p.name))},
            {QStringLiteral("by_id"), JsonText(p.byId)},
            {QStringLiteral("by_path"), JsonText(p.byPath)},
            {QStringLiteral("usb"), UsbJson(p)},
            {QStringLiteral("description"), JsonText(p.description)}};
}

ExitCode RunPorts(bool json) {
    const QList<PortListing> ports = ListPorts();
    // One JSON object per port is printed, not an array; no ports prints nothing and still exits
    // Ok.
    if (json)
        for (const PortListing& p : ports) PrintJson(PortJson(p));
    else
        for (const PortListing& p : ports) PrintOut(PortLine(p));
    return ExitCode::Ok;
}
