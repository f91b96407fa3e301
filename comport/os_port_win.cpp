// OS CORNER of the serial layer, Windows: the system itself opens a COM port
// for one user only, so there is less to do here than in os_port_posix.cpp.
// The build takes one of the two (see os_port.h).
#include "os_port.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <windows.h>

namespace comport_os {

// Windows opens a COM port for one handle at a time by itself, and a port
// object can only be a COM device: there is nothing to claim or check.
PortClaim::~PortClaim() = default;
int PortClaim::Acquire(const QString&) {
    return 0;
}
int PortClaim::LineError() const {
    return 0;
}
PortClaim::LineWait PortClaim::WaitWritable(int) const {
    return LineWait::Writable; // nothing held to wait on: the system queues what flush() hands it
}
void PortClaim::Release() {}

EComPort::Reason ReasonOf(int systemCode) {
    switch (systemCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return EComPort::Reason::NoSuchDevice;
    case ERROR_ACCESS_DENIED: // what Windows answers for a COM port in use
    case ERROR_SHARING_VIOLATION:
        return EComPort::Reason::Busy;
    case ERROR_FILENAME_EXCED_RANGE:
        return EComPort::Reason::NameTooLong;
    default:
        return EComPort::Reason::Other;
    }
}

bool DeviceExists(const QString& devicePath) {
    const auto ports = QSerialPortInfo::availablePorts();
    return std::any_of(ports.begin(), ports.end(),
                       [&](const QSerialPortInfo& port) { return port.portName() == devicePath; });
}

int LockFileNameError(const QString&) {
    return 0; // no lock files here
}

int BusyCode() {
    return ERROR_ACCESS_DENIED;
}
int NoSuchDeviceCode() {
    return ERROR_FILE_NOT_FOUND;
}
int BadSettingCode() {
    return ERROR_INVALID_PARAMETER;
}
int NotOpenCode() {
    return ERROR_INVALID_HANDLE;
}
int TimedOutCode() {
    return WAIT_TIMEOUT;
}
int IoErrorCode() {
    return ERROR_GEN_FAILURE;
}
QStringList StableDeviceNames() {
    return {};
}

} // namespace comport_os
