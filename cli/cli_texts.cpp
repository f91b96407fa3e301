#include "cli_texts.h"

namespace {
QString own(const QString& text) { return kCliName + QStringLiteral(": ") + text; }
} // namespace

QString UnknownCommandText(const QString& command) {
    return own(QStringLiteral("unknown command '%1'").arg(command));
}

QString UsageErrorText(const QString& parserMessage) { return own(parserMessage); }

QString PortGivenTwiceText(const QString& port) {
    return own(QStringLiteral("port %1 is given twice").arg(port));
}

QString EmptyPortNameText() { return own(QStringLiteral("an empty port name")); }

QString TraceNotWrittenText(const QString& reason) {
    return own(QStringLiteral("cannot write the trace: ") + reason);
}

QString VersionLineText(const QString& version) { return kCliName + QLatin1Char(' ') + version; }
