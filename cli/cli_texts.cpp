#include "cli_texts.h"

QString CliErrorLine(const QString& why) { return kCliName + QStringLiteral(": ") + why; }

QString UnknownCommandText(const QString& command) {
    return QStringLiteral("unknown command '%1'").arg(command);
}

QString PortGivenTwiceText(const QString& port) {
    return QStringLiteral("port %1 is given twice").arg(port);
}

QString EmptyPortNameText() { return QStringLiteral("an empty port name"); }

QString TraceNotWrittenText(const QString& reason) {
    return QStringLiteral("cannot write the trace: ") + reason;
}

QString NoSerialNumberText(const QString& given, const QString& prefix) {
    return QStringLiteral("port '%1': no USB serial number after \"%2\"").arg(given, prefix);
}

QString SerialNumberNotPluggedText(const QString& given, const QString& number) {
    return QStringLiteral("port '%1': no port with the USB serial number %2 is plugged in "
                          "(turnstile-cli ports lists them)")
        .arg(given, number);
}

QString SerialNumberOfSeveralText(const QString& given, const QString& number,
                                  const QStringList& ports) {
    return QStringLiteral("port '%1': the USB serial number %2 names several ports: %3")
        .arg(given, number, ports.join(QStringLiteral(", ")));
}

QString BareNameUnknownText(const QString& given) {
    return QStringLiteral("port '%1' is a bare name that names no serial port plugged in; give a path "
                          "(/dev/ttyUSB0, ./%1), COM1..COM12, a name from /dev/serial/by-id or "
                          "/dev/serial/by-path, or serial:NUMBER (turnstile-cli ports lists them)")
        .arg(given);
}

QString VersionLineText(const QString& version) { return kCliName + QLatin1Char(' ') + version; }
