// OS CORNER of the serial layer, Windows: the system itself opens a COM port
// for one user only, so there is less to do here than in os_port_posix.cpp.
// The build takes one of the two (see os_port.h).
#include "os_port.h"
#include "os_port_win_system.h"

#include <QSerialPortInfo>

#include <winsock2.h>
#include <ws2tcpip.h>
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
    return comport_win::ReasonOf(static_cast<unsigned long>(systemCode));
}

bool DeviceExists(const QString& devicePath) {
    return comport_win::DeviceExists(devicePath.toStdWString());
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
QList<StableName> StableNames(StableFolder) {
    return {};
}

QString SystemPath(const QString& portName) {
    return portName;
}

QString ListedName(const QSerialPortInfo& info) {
    return info.portName();
}

bool SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count) {
    const SOCKET s = SOCKET(socket);
    const DWORD on = 1;
    const DWORD idle = DWORD(idleSeconds), interval = DWORD(intervalSeconds), probes = DWORD(count);
    bool ok = ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on) == 0;
    ok = ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, reinterpret_cast<const char*>(&idle), sizeof idle) == 0 && ok;
    ok = ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, reinterpret_cast<const char*>(&interval), sizeof interval) == 0 && ok;
    ok = ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, reinterpret_cast<const char*>(&probes), sizeof probes) == 0 && ok;
    return ok;
}

} // namespace comport_os
