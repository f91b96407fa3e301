#include "comport_texts.h"

QString CannotOpenPortText() { return QStringLiteral("Не могу открыть порт!"); }

QString OpenFailureReason(const EComPort& error, const QString& portName) {
    QString reason;
    switch (error.reason()) {
    case EComPort::Reason::AccessDenied:
        reason = QStringLiteral("Нет доступа к порту %1. Пользователь должен входить в группу "
                                "dialout; после добавления в группу выйдите из системы и "
                                "войдите снова.")
                     .arg(portName);
        break;
    case EComPort::Reason::Busy:
        reason = QStringLiteral("Порт %1 занят другой программой.").arg(portName);
        break;
    case EComPort::Reason::NoSuchDevice:
        reason = QStringLiteral("Порт %1 не найден: такого устройства нет.").arg(portName);
        break;
    case EComPort::Reason::NoName:
        reason = QStringLiteral("Порт не указан.");
        break;
    case EComPort::Reason::UntrimmedName:
        reason = QStringLiteral("В имени порта «%1» есть пробел или перевод строки в начале или в "
                                "конце: такого устройства нет. Порт %2 без них есть.")
                     .arg(portName, portName.trimmed());
        break;
    case EComPort::Reason::NotSerialPort:
        reason = QStringLiteral("Порт %1 не является последовательным портом.").arg(portName);
        break;
    case EComPort::Reason::NameTooLong:
        reason = QStringLiteral("Путь к порту %1 слишком длинный. Укажите путь короче, например "
                                "ссылку на устройство.")
                     .arg(portName);
        break;
    case EComPort::Reason::Setting:
        reason = QStringLiteral("Порт %1 не принял настройки линии.").arg(portName);
        break;
    default:
        break;
    }
    const QString technical = QString::fromUtf8(error.what());
    return reason.isEmpty() ? technical : reason + QLatin1Char('\n') + technical;
}

QString PortLostLine(const QString& portName) {
    return QStringLiteral("Порт %1 отключен").arg(portName);
}
