// How this system names its ports on the command line: port_argument_posix.cpp
// (COM1..COM12, paths, and the bare names of listed devices and their by-id
// and by-path links) and port_argument_win.cpp (Windows names its ports
// itself).
#pragma once

#include "port_catalog.h"

#include <QList>
#include <QString>

namespace port_argument_os {
// True when the name is a port as it stands, with no list to look it up in.
bool NamedAsItStands(const QString& given);
// The port a bare name stands for among those plugged in; empty when none.
QString ByBareName(const QString& given, const QList<PortListing>& ports);
} // namespace port_argument_os
