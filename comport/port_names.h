// Port names as the operator types them, and the devices they lead to.
#pragma once

#include <QString>
#include <QStringList>

// The device a port name opens. On Windows the name itself. Elsewhere
// "COM1".."COM12" are the first twelve serial ports, /dev/ttyS0../dev/ttyS11;
// a path (beginning "/", "./" or "../") is used exactly as given; a bare name
// such as "ttyUSB0" is looked up under /dev, as QSerialPort does. A network
// name (tcp://...) is itself.
QString SystemPortPath(const QString& portName);

// Names of the serial devices this machine has now, for the port chooser:
// the ports the system lists, plus their stable by-id names where the system
// keeps them. Any of these texts can be given to TCustomComPort::SetPort().
QStringList AvailableSystemPorts();
