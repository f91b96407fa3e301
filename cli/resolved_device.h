// The device a port name leads to: COM1 is /dev/ttyS0, a by-id or by-path
// link or the simulator's link is the device it points at. Every JSON record
// gives this as "device", beside the name as given ("port").
#pragma once

#include <QString>

QString ResolvedDevice(const QString& portName);
