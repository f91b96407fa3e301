/*
 * Turns port failures and events into the Russian messages the operator sees. PlainReason maps an
 * EComPort reason to plain words, always naming the port with its network credentials masked.
 * OpenFailureReason puts those words above the exception's technical what() text, or gives the
 * technical text alone when there are none. The remaining functions build fixed lines: port lost,
 * port open again, a refused network name, bad values in the [network] settings, and a refused key
 * write.
 */
#include "comport_texts.h"

#include "net_address.h"

namespace {
// The plain words for a failure the operator can act on; empty where there is
// nothing plainer to say than the technical text.
QString PlainReason(EComPort::Reason reason, const QString& typed) {
    // A network name's user or password is never shown.
    const QString port = QString::fromStdString(MaskNetCredentials(typed.toStdString()));
    using R = EComPort::Reason;
    // naming fills the text's single %1 with the masked name; the literals are read as UTF-8
    // because they hold Cyrillic.
    const auto naming = [&port](const char* text) { return QString::fromUtf8(text).arg(port); };
    switch (reason) {
    case R::AccessDenied:
        return naming("Нет доступа к порту %1. Пользователь должен входить в группу dialout; "
                      "после добавления в группу выйдите из системы и войдите снова.");
    case R::Busy: return naming("Порт %1 занят другой программой.");
    case R::NoSuchDevice: return naming("Порт %1 не найден: такого устройства нет.");
    case R::NoName: return QStringLiteral("Порт не указан.");
    case R::UntrimmedName:
        // This text has two placeholders: the masked name as typed, with its blanks, and the same
        // name trimmed, so the operator sees both.
        return QStringLiteral("В имени порта «%1» есть пробел или перевод строки в начале или в "
                              "конце: такого устройства нет. Порт %2 без них есть.")
            .arg(port, port.trimmed());
    case R::NotSerialPort: return naming("Порт %1 не является последовательным портом.");
    case R::NameTooLong:
        return naming("Путь к порту %1 слишком длинный. Укажите путь короче, например ссылку на "
                      "устройство.");
    case R::Setting: return naming("Порт %1 не принял настройки линии.");
    case R::BadNetworkName: return naming("Имя порта %1 не является адресом порта в сети.");
    case R::HostNotFound: return naming("Порт %1: имя узла не найдено.");
    case R::Refused: return naming("Порт %1: сервер отказал в соединении (порт не слушается).");
    case R::NoRoute: return naming("Порт %1: узел или его сеть недоступны.");
    case R::TimedOut: return naming("Порт %1: сервер не ответил вовремя.");
    case R::TlsRefused: return naming("Порт %1: сертификат сервера не прошёл проверку, соединение отклонено.");
    case R::ServerBusy: return naming("Порт %1 занят: сервер закрыл соединение сразу.");
    case R::NotComPortServer: return naming("Порт %1: сервер не принимает настройки линии (RFC 2217).");
    // These reasons have no plainer words, so the empty result makes OpenFailureReason show only
    // the technical text.
    case R::NotOpen:
    case R::Io:
    case R::Other: break;
    }
    return {};
}
} // namespace

QString CannotOpenPortText() { return QStringLiteral("Не могу открыть порт!"); }

QString OpenFailureReason(const EComPort& error, const QString& portName) {
    const QString reason = PlainReason(error.reason(), portName);
    const QString technical = QString::fromUtf8(error.what());
    // For Busy on "COM1", the result is the busy line, a newline, and then what().
    return reason.isEmpty() ? technical : reason + QLatin1Char('\n') + technical;
}

QString PortLostLine(const QString& portName) {
    return QStringLiteral("Порт %1 отключен").arg(portName);
}

QString PortBackLine(const QString& portName) {
    return QStringLiteral("Порт %1 снова открыт").arg(portName);
}

QString BadNetworkNameText(const QString& typed, const char* refusalCode) {
    const QString portName = QString::fromStdString(MaskNetCredentials(typed.toStdString()));
    // The refusal code goes in parentheses after the masked name, followed by the four name forms
    // that are accepted.
    return QStringLiteral("Имя порта %1 не является адресом порта в сети (%2). Формы: tcp://УЗЕЛ:ПОРТ, "
                          "rfc2217://УЗЕЛ:ПОРТ, tcp+tls://УЗЕЛ:ПОРТ, rfc2217+tls://УЗЕЛ:ПОРТ.")
        .arg(portName, QString::fromLatin1(refusalCode));
}

QString BadPinText(const QString& settingsPath) {
    return QStringLiteral("%1: [network] pin_sha256 должен содержать 64 шестнадцатеричные цифры")
        .arg(settingsPath);
}

QString BadAllowKeyInClearText(const QString& settingsPath) {
    return QStringLiteral("%1: [network] allow_key_in_clear должен быть yes или no").arg(settingsPath);
}

QString KeyRouteRefusalText(const KeyRouteCheck& check) {
    // An allowed route gives an empty string, so a caller can test isEmpty to decide whether there
    // is anything to show.
    if (check.route == KeyRoute::Allowed) return {};
    QString text = QStringLiteral("Ключ не записан: порт %1 без шифрования, ключ прошёл бы по сети открытым")
                       .arg(check.port);
    // Only BadSettings adds the settings fault, on its own line below the refusal.
    if (check.route == KeyRoute::BadSettings) text += QLatin1Char('\n') + check.settingsFault;
    return text;
}
