// Opening a port for a front end: the one place where a failure to open is
// caught and explained, for the window and turnstile-cli alike.
#pragma once

#include "comport.h"

#include <QString>

#include <optional>

// Gives the port the name (unless it has it already) and opens it; an open
// port stays as it is. Nothing when the port is open; otherwise what the
// operator reads under CannotOpenPortText(): the plain explanation of an
// EComPort with its technical text, or the text of any other failure.
std::optional<QString> OpenPortOrExplain(TCustomComPort& port, const QString& name);
