#include "port_open.h"

#include "comport_texts.h"

std::optional<QString> OpenPortOrExplain(TCustomComPort& port, const QString& name) {
    try {
        if (port.Port() != name) port.SetPort(name);
        port.Open();
        return std::nullopt;
    } catch (const EComPort& e) {
        return OpenFailureReason(e, name);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
