/*
 * Sets the name and opens the port, turning either kind of exception into the operator's text. A
 * failure that is not an EComPort is reported as Reason::Other, with its what() text.
 */
#include "port_open.h"

#include "open_failure_reason.h"

QString OpenForCommand(TCustomComPort& port, const QString& name, EComPort::Reason* reason) {
    try {
        port.SetPort(name);
        port.Open();
        return {};
    } catch (const EComPort& e) {
        if (reason) *reason = e.reason();
        return OpenFailureReason(e, name);
    } catch (const std::exception& e) {
        if (reason) *reason = EComPort::Reason::Other;
        return QString::fromUtf8(e.what());
    }
}
