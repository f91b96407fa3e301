/*
 * Turns a --port value into the device to open, or into a refusal carrying the operator's text, an
 * exit code and a stable JSON result code. ResolvePortArgument tries four readings in order: a
 * device server's network name, a "serial:" number matched against the listed ports, a name the
 * system takes as it stands, and a bare name looked up in the list. NeedsPortList follows the same
 * order, so a caller gathers the list only for the two readings that consult it.
 */
#include "port_argument.h"

#include "cli_texts.h"
#include "port_argument_os.h"
#include "net_address.h"
#include "net_settings.h"

#include <QStringList>

namespace {

PortArgument Refused(const QString& why, ExitCode code, const char* result) { return {{}, why, code, result}; }

PortArgument BySerialNumber(const QString& given, const QList<PortListing>& ports) {
    // The prefix is stripped by its length, so "serial:A1B2C3" gives "A1B2C3", and a bare
    // "serial:" gives an empty number, which is a usage error.
    const QString number = given.mid(qsizetype(qstrlen(kSerialNumberPrefix)));
    if (number.isEmpty())
        return Refused(NoSerialNumberText(given, QString::fromLatin1(kSerialNumberPrefix)),
                       ExitCode::Usage, "usage");
    QStringList found;
    for (const PortListing& p : ports)
        if (p.serialNumber == number) found << p.name;
    if (found.isEmpty())
        return Refused(SerialNumberNotPluggedText(given, number), ExitCode::PortOpen, "port_missing");
    // When several adapters report the same number, the port is refused and every matching name is
    // given in the text; the first match is never picked.
    if (found.size() > 1)
        return Refused(SerialNumberOfSeveralText(given, number, found), ExitCode::PortOpen, "port_ambiguous");
    return {found.first(), {}, ExitCode::Ok};
}

// A device server's port: refused here, before anything is sent, when the
// name or the TLS settings it needs are wrong.
PortArgument ByNetworkName(const QString& given) {
    const NetAddressParse parsed = ParseNetAddress(given.toStdString());
    // The refusal text shows the name with its credentials masked, together with the parser's
    // refusal code.
    if (!parsed.address)
        return Refused(BadNetworkPortText(QString::fromStdString(MaskNetCredentials(given.toStdString())),
                                          QString::fromLatin1(NetNameRefusalCode(parsed.refusal))),
                       ExitCode::Usage, "usage");
    // Only a TLS address loads the network settings, so a plain address never fails on a settings
    // error.
    if (parsed.address->tls) {
        const NetworkSettings settings = LoadNetworkSettings();
        if (!settings.error.isEmpty()) return Refused(settings.error, ExitCode::Usage, "usage");
    }
    return {given, {}, ExitCode::Ok};
}

} // namespace

bool NeedsPortList(const QString& given) {
    // A network name resolves without the list, as does a COM name or a path. A serial number or
    // any other bare name must be looked up among the ports.
    if (IsNetworkPortName(given.toStdString())) return false;
    return given.startsWith(QLatin1String(kSerialNumberPrefix)) || !port_argument_os::NamedAsItStands(given);
}

PortArgument ResolvePortArgument(const QString& given, const QList<PortListing>& ports) {
    if (IsNetworkPortName(given.toStdString())) return ByNetworkName(given);
    if (given.startsWith(QLatin1String(kSerialNumberPrefix))) return BySerialNumber(given, ports);
    if (port_argument_os::NamedAsItStands(given)) return {given, {}, ExitCode::Ok};
    const QString listed = port_argument_os::ByBareName(given, ports);
    if (!listed.isEmpty()) return {listed, {}, ExitCode::Ok};
    // A bare name matching no listed port is a usage error, not a missing port.
    return Refused(BareNameUnknownText(given), ExitCode::Usage, "usage");
}
