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
        if (reason) *reason = EComPort::Reason::Other;
        return QString::fromUtf8(e.what());
    }
}
