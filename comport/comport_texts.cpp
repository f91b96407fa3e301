#include "comport_texts.h"

namespace {
// The plain words for a failure the operator can act on; empty where there is
// nothing plainer to say than the technical text.
QString PlainReason(EComPort::Reason reason, const QString& port) {
    using R = EComPort::Reason;
    const auto naming = [&port](const char* text) { return QString::fromUtf8(text).arg(port); };
    switch (reason) {
    case R::AccessDenied:
        return naming("Нет доступа к порту %1. Пользователь должен входить в группу dialout; "
                      "после добавления в группу выйдите из системы и войдите снова.");
    case R::Busy: return naming("Порт %1 занят другой программой.");
    case R::NoSuchDevice: return naming("Порт %1 не найден: такого устройства нет.");
    case R::NoName: return QStringLiteral("Порт не указан.");
    case R::UntrimmedName:
        return QStringLiteral("В имени порта «%1» есть пробел или перевод строки в начале или в "
                              "конце: такого устройства нет. Порт %2 без них есть.")
            .arg(port, port.trimmed());
    case R::NotSerialPort: return naming("Порт %1 не является последовательным портом.");
    case R::NameTooLong:
        return naming("Путь к порту %1 слишком длинный. Укажите путь короче, например ссылку на "
                      "устройство.");
    case R::Setting: return naming("Порт %1 не принял настройки линии.");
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
    return reason.isEmpty() ? technical : reason + QLatin1Char('\n') + technical;
}

QString PortLostLine(const QString& portName) {
    return QStringLiteral("Порт %1 отключен").arg(portName);
}

QString PortBackLine(const QString& portName) {
    return QStringLiteral("Порт %1 снова открыт").arg(portName);
}
