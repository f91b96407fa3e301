// The one place where failures of the serial device become EComPort: the
// text the operator reads and the reason the window explains.
#pragma once

#include "comport_error.h"

#include <QSerialPort>
#include <QString>

// Where in the life of a port a failure happened.
enum class PortStep {
    Claim,     // taking the device for exclusive use
    CheckLine, // the device turned out not to be a serial line
    QtOpen,    // QSerialPort opening it and applying the line settings
    Write,
    Read,
};

// qtError is QSerialPort's report where it had one (NoError otherwise);
// systemCode is the system's error code where it is known (0 otherwise), and
// is shown in the text; unknown, it is the usual code for qtError.
EComPort PortFailure(PortStep step, int systemCode,
                     QSerialPort::SerialPortError qtError = QSerialPort::NoError);

// The claim of the device that portName leads to was refused with systemCode
// (0 when the name was not even tried: empty or only blanks). Told in terms
// of the name as typed: an empty name, or outer blanks or line ends that lead
// nowhere while the name without them leads to a device.
EComPort ClaimFailure(const QString& portName, int systemCode);
