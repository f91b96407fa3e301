/*
 * Opens a port now or starts opening it in the background, turning any exception into the
 * operator's text so callers test a value instead of catching. The port's name is set only when it
 * differs from the current one.
 */
#include "port_open.h"

#include "comport_texts.h"

std::optional<QString> OpenPortOrExplain(TCustomComPort& port, const QString& name, EComPort::Reason* reason) {
    try {
        if (port.Port() != name) port.SetPort(name);
        port.Open();
        return std::nullopt;
    } catch (const EComPort& e) {
        if (reason) *reason = e.reason();
        return OpenFailureReason(e, name);
    } catch (const std::exception& e) {
        // Any other exception carries no reason, so Other is reported with its own message.
        if (reason) *reason = EComPort::Reason::Other;
        return QString::fromUtf8(e.what());
    }
}

PortOpenStart StartPortOpening(TCustomComPort& port, const QString& name) {
    try {
        if (port.Port() != name) port.SetPort(name);
        return {port.OpenAsync() == TCustomComPort::OpenStart::Opening, std::nullopt, EComPort::Reason::Other};
    } catch (const EComPort& e) {
        return {false, OpenFailureReason(e, name), e.reason()};
    } catch (const std::exception& e) {
        return {false, QString::fromUtf8(e.what()), EComPort::Reason::Other};
    }
}
