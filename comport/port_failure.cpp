/*
 * Builds each serial-port EComPort from where it failed, the system code and Qt's error.
 * PortFailure picks the message text, the code shown in it and the Reason; ClaimFailure first
 * handles what depends on the typed name, an empty name or outer blanks, and hands the rest to
 * PortFailure's Claim case.
 */
#include "port_failure.h"

#include "os_port.h"
#include "port_names.h"

namespace {
// Example: make(kOpenText, 5, Reason::Busy) gives "Unable to open com port (win error code: 5)"
// with reason Busy; the text carries the code as given.
EComPort make(const char* text, int code, EComPort::Reason reason) {
    return EComPort(std::string(text) + " (win error code: " + std::to_string(code) + ")", code,
                    reason);
}

constexpr const char* kOpenText = "Unable to open com port";

// 0 means the system code is unknown, so the usual code for the case is shown instead.
int orDefault(int systemCode, int fallback) {
    return systemCode != 0 ? systemCode : fallback;
}
} // namespace

EComPort PortFailure(PortStep step, int systemCode, QSerialPort::SerialPortError qtError) {
    using Reason = EComPort::Reason;
    switch (step) {
    case PortStep::Claim: {
        const Reason reason = comport_os::ReasonOf(systemCode);
        return make(kOpenText, systemCode, reason);
    }
    case PortStep::CheckLine:
        return make("SetupComm function failed", systemCode, Reason::Setting);
    case PortStep::QtOpen:
        switch (qtError) {
        case QSerialPort::PermissionError:
            // Our claim already let us in, so this is another program's lock
            // file (on Windows: the port is in use), unless the lock file's
            // name could not be made (systemCode says so). Qt says
            // "permission" for all of these.
            if (systemCode != 0 && comport_os::ReasonOf(systemCode) == Reason::NameTooLong)
                return make(kOpenText, systemCode, Reason::NameTooLong);
            // The code shown is BusyCode(), whatever systemCode the system reported.
            return make(kOpenText, comport_os::BusyCode(), Reason::Busy);
        case QSerialPort::DeviceNotFoundError:
            return make(kOpenText, orDefault(systemCode, comport_os::NoSuchDeviceCode()),
                        Reason::NoSuchDevice);
        case QSerialPort::OpenError:
        case QSerialPort::ResourceError:
            return make(kOpenText, orDefault(systemCode, comport_os::IoErrorCode()), Reason::Other);
        default:
            // The device opened but refused the line settings.
            return make("SetCommState function failed",
                        orDefault(systemCode, comport_os::BadSettingCode()), Reason::Setting);
        }
    case PortStep::Write:
    case PortStep::Read: {
        const char* text =
            step == PortStep::Write ? "WriteFile function failed" : "ReadFile function failed";
        if (qtError == QSerialPort::NotOpenError)
            return make(text, comport_os::NotOpenCode(), Reason::NotOpen);
        // A Qt timeout is shown with the system's timeout code but counted as Io.
        if (qtError == QSerialPort::TimeoutError)
            return make(text, comport_os::TimedOutCode(), Reason::Io);
        return make(text, orDefault(systemCode, comport_os::IoErrorCode()), Reason::Io);
    }
    }
    // Reached only for a step value outside the enumeration.
    return make(kOpenText, systemCode, Reason::Other);
}

EComPort ClaimFailure(const QString& portName, int systemCode) {
    const QString trimmed = portName.trimmed();
    // A name of only blanks is never tried, so its code is normally 0 and falls back to the
    // no-such-device code.
    if (trimmed.isEmpty())
        return make(kOpenText, orDefault(systemCode, comport_os::NoSuchDeviceCode()),
                    EComPort::Reason::NoName);
    EComPort failure = PortFailure(PortStep::Claim, systemCode);
    // Example: " COM3" fails as NoSuchDevice while "COM3" leads to a device, so the outer blanks
    // are named as the cause.
    if (failure.reason() == EComPort::Reason::NoSuchDevice && trimmed != portName &&
        comport_os::DeviceExists(SystemPortPath(trimmed)))
        return make(kOpenText, systemCode, EComPort::Reason::UntrimmedName);
    return failure;
}
