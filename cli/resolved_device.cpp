#include "resolved_device.h"

#include "port_names.h"

#include <QFileInfo>

QString ResolvedDevice(const QString& portName) {
    if (portName.isEmpty()) return {};
    const QString path = SystemPortPath(portName);
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical; // a device that is gone keeps its name
}
