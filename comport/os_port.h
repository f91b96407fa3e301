// OS CORNER of the serial layer. QSerialPort does the serial I/O; the few
// things it does not do for us (an exclusive claim that holds for root and
// under any name of the device, telling "no access" from "busy", the
// system's error numbers, the stable device names) are the only calls to the
// operating system in this program and live in os_port_posix.cpp or, for
// Windows, os_port_win.cpp; the build takes the one for its system.
#pragma once

#include "comport_error.h"

#include <QList>
#include <QString>
#include <QStringList>

class QSerialPortInfo;

namespace comport_os {

// Exclusive use of one serial device, taken before QSerialPort opens it and
// held while the port is open. It stops a second port object of this process
// and other instances of this program (root included) from opening the same
// device under any name that leads to it.
class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim();
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;

    // 0 when the claim is held, otherwise the system error code of the
    // failure (a device held by someone else gives BusyCode()).
    int Acquire(const QString& devicePath);
    // 0 while the claimed device works as a serial line, otherwise the system
    // error code: a plain file or /dev/null is no serial line, a device that
    // has gone away answers with an I/O error. Asked when an operation fails,
    // since QSerialPort keeps no error number.
    int LineError() const;
    // What waiting for room on the line came to.
    enum class LineWait {
        Writable, // it takes more output now (or nothing is held to wait on)
        TimedOut, // still full when the time ran out
        Failed,   // the line reports an error or a hang-up: a write would fail
    };
    // Waits up to `timeoutMs` for the claimed line to take more output,
    // without reading its input. An error or hang-up ends the wait at once.
    LineWait WaitWritable(int timeoutMs) const;
    // Does nothing when nothing is held.
    void Release();

private:
    int fd_ = -1;
};

// What a system error code says about an open that failed: NoSuchDevice,
// AccessDenied, Busy, NotSerialPort (a folder), NameTooLong, or Other.
EComPort::Reason ReasonOf(int systemCode);

// Whether something is there under this path (a device, a link to one, any
// file); it need not be openable.
bool DeviceExists(const QString& devicePath);

// QSerialPort takes a lock file named after the device's path ("LCK.." and
// the path below /dev with "/" made "_"); for a long path the system cannot
// make that name. The system error code for it (the name is too long), or 0
// when the name can be made.
int LockFileNameError(const QString& devicePath);

// System error codes the layer reports when QSerialPort named only the kind
// of failure.
int BusyCode();         // another program or port object holds the device
int NoSuchDeviceCode(); // the device is not there
int BadSettingCode();   // the device refused a line setting
int NotOpenCode();      // read or write on a closed port
int TimedOutCode();     // a write did not complete in time
int IoErrorCode();      // a read or write failed on the device

// The stable names of the serial devices plugged in now: on Linux the links
// in /dev/serial/by-id (the adapter's own name) or /dev/serial/by-path (the
// socket of the hub or jig), each with the device it leads to; none where the
// system keeps none.
struct StableName {
    QString path;   // the link, a full path
    QString device; // the device's own path; empty when the link leads nowhere
};
enum class StableFolder { ById, ByPath };
QList<StableName> StableNames(StableFolder folder);

// The path the system opens for a port name (COM1..COM12 are /dev/ttyS0..
// /dev/ttyS11 on Linux, a bare name lies under /dev; Windows names its ports
// itself), and the name a listed port goes by.
QString SystemPath(const QString& portName);
QString ListedName(const QSerialPortInfo& info);

// A network line's socket: keep-alive probes after `idleSeconds` of
// silence, every `intervalSeconds`, given up after `count` unanswered, so a
// device server that is gone is noticed within idle + interval * count
// seconds. False when the system refused a setting.
bool SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count);

} // namespace comport_os
