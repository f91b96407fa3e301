#include "port_argument.h"

#include "cli_texts.h"
#include "net_address.h"
#include "net_settings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

#ifndef _WIN32
bool IsComName(const QString& name) {
    static const QRegularExpression com(QStringLiteral("^COM([1-9]|1[0-2])$"));
    return com.match(name).hasMatch();
}

bool IsPath(const QString& name) {
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
           name.startsWith(QLatin1String("../"));
}

QString BaseName(const QString& path) { return QFileInfo(path).fileName(); }
#endif

PortArgument Refused(const QString& why, ExitCode code, const char* result) { return {{}, why, code, result}; }

PortArgument BySerialNumber(const QString& given, const QList<PortListing>& ports) {
    const QString number = given.mid(qsizetype(qstrlen(kSerialNumberPrefix)));
    if (number.isEmpty())
        return Refused(NoSerialNumberText(given, QString::fromLatin1(kSerialNumberPrefix)),
                       ExitCode::Usage, "usage");
    QStringList found;
    for (const PortListing& p : ports)
        if (p.serialNumber == number) found << p.name;
    if (found.isEmpty())
        return Refused(SerialNumberNotPluggedText(given, number), ExitCode::PortOpen, "port_missing");
    if (found.size() > 1)
        return Refused(SerialNumberOfSeveralText(given, number, found), ExitCode::PortOpen, "port_ambiguous");
    return {found.first(), {}, ExitCode::Ok};
}

// A device server's port: refused here, before anything is sent, when the
// name or the TLS settings it needs are wrong.
PortArgument ByNetworkName(const QString& given) {
    const NetAddressParse parsed = ParseNetAddress(given.toStdString());
    if (!parsed.address)
        return Refused(BadNetworkPortText(QString::fromStdString(MaskNetCredentials(given.toStdString())),
                                          QString::fromLatin1(NetNameRefusalCode(parsed.refusal))),
                       ExitCode::Usage, "usage");
    if (parsed.address->tls) {
        const NetworkSettings settings = LoadNetworkSettings();
        if (!settings.error.isEmpty()) return Refused(settings.error, ExitCode::Usage, "usage");
    }
    return {given, {}, ExitCode::Ok};
}

} // namespace

bool NeedsPortList(const QString& given) {
    if (IsNetworkPortName(given.toStdString())) return false;
#ifdef _WIN32
    return given.startsWith(QLatin1String(kSerialNumberPrefix));
#else
    return !IsComName(given) && !IsPath(given);
#endif
}

PortArgument ResolvePortArgument(const QString& given, const QList<PortListing>& ports) {
    if (IsNetworkPortName(given.toStdString())) return ByNetworkName(given);
    if (given.startsWith(QLatin1String(kSerialNumberPrefix))) return BySerialNumber(given, ports);
#ifdef _WIN32
    // Windows names its ports itself (COM1, COM13, \\.\COM20).
    return {given, {}, ExitCode::Ok};
#else
    if (IsComName(given) || IsPath(given)) return {given, {}, ExitCode::Ok};
    for (const PortListing& p : ports) {
        if (!p.byId.isEmpty() && BaseName(p.byId) == given) return {p.byId, {}, ExitCode::Ok};
        if (!p.byPath.isEmpty() && BaseName(p.byPath) == given) return {p.byPath, {}, ExitCode::Ok};
    }
    for (const PortListing& p : ports)
        if (BaseName(p.name) == given) return {p.name, {}, ExitCode::Ok};
    return Refused(BareNameUnknownText(given), ExitCode::Usage, "usage");
#endif
}
