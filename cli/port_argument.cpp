#include "port_argument.h"

#include "cli_texts.h"
#include "port_argument_os.h"

#include <QStringList>

namespace {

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

} // namespace

bool NeedsPortList(const QString& given) {
    return given.startsWith(QLatin1String(kSerialNumberPrefix)) || !port_argument_os::NamedAsItStands(given);
}

PortArgument ResolvePortArgument(const QString& given, const QList<PortListing>& ports) {
    if (given.startsWith(QLatin1String(kSerialNumberPrefix))) return BySerialNumber(given, ports);
    if (port_argument_os::NamedAsItStands(given)) return {given, {}, ExitCode::Ok};
    const QString listed = port_argument_os::ByBareName(given, ports);
    if (!listed.isEmpty()) return {listed, {}, ExitCode::Ok};
    return Refused(BareNameUnknownText(given), ExitCode::Usage, "usage");
}
