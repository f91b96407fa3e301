// Port names as the operator types them, and the devices they lead to.
#pragma once

#include <QString>

// The device a port name opens. On Windows the name itself. Elsewhere
// "COM1".."COM12" are the first twelve serial ports, /dev/ttyS0../dev/ttyS11;
// a path (beginning "/", "./" or "../") is used exactly as given; a bare name
// such as "ttyUSB0" is looked up under /dev, as QSerialPort does.
QString SystemPortPath(const QString& portName);
