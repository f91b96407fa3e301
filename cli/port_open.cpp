#include "port_open.h"

#include "open_failure_reason.h"

QString OpenForCommand(TCustomComPort& port, const QString& name) {
    try {
        port.SetPort(name);
        port.Open();
        return {};
    } catch (const EComPort& e) {
        return OpenFailureReason(e, name);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}
