// Opening a port for a command: the window's reason text when it fails.
#pragma once

#include "comport.h"

#include <QString>

// Sets the name and opens. Empty on success, otherwise what the operator
// reads: the same reason as the window's "Не могу открыть порт!" box.
// `reason`, when given, receives the kind of failure.
QString OpenForCommand(TCustomComPort& port, const QString& name, EComPort::Reason* reason = nullptr);
