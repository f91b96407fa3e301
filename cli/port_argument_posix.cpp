/*
 * Decides on POSIX which --port values are ports as they stand (COM1 to COM12 and paths), and maps
 * any other bare name to a listed port. A by-id or by-path link is preferred over the device's own
 * name.
 */
#include "port_argument_os.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
bool IsComName(const QString& name) {
    // Only COM1 to COM12 match: COM0, COM01 and COM13 do not.
    static const QRegularExpression com(QStringLiteral("^COM([1-9]|1[0-2])$"));
    return com.match(name).hasMatch();
}

bool IsPath(const QString& name) {
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1String("./")) ||
           name.startsWith(QLatin1String("../"));
}

QString BaseName(const QString& path) { return QFileInfo(path).fileName(); }
} // namespace

namespace port_argument_os {

bool NamedAsItStands(const QString& given) {
    return IsComName(given) || IsPath(given);
}

QString ByBareName(const QString& given, const QList<PortListing>& ports) {
    for (const PortListing& p : ports) {
        if (!p.byId.isEmpty() && BaseName(p.byId) == given) return p.byId;
        if (!p.byPath.isEmpty() && BaseName(p.byPath) == given) return p.byPath;
    }
    // Device names are tried only after every port's links, so a link's base name wins over a
    // device of the same name.
    for (const PortListing& p : ports)
        if (BaseName(p.name) == given) return p.name;
    return {};
}

} // namespace port_argument_os
