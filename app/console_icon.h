// The program's icon, the same SVG the desktop's menu shows (packaging/),
// built into the program as a Qt resource.
#pragma once

#include <QIcon>

// Rendered at the usual sizes here, so no image plugin needs to be installed.
// A null icon if the resource cannot be rendered.
QIcon ConsoleIcon();
