#include "port_argument_os.h"

namespace port_argument_os {

// Windows names its ports itself (COM1, COM13, \\.\COM20).
bool NamedAsItStands(const QString&) {
    return true;
}

QString ByBareName(const QString&, const QList<PortListing>&) {
    return {};
}

} // namespace port_argument_os
