// The plain reason an operator reads under "Не могу открыть порт!", in the
// same words in every program that opens a port.
#pragma once

#include "comport_error.h"

#include <QString>

// The explanation for `error`, followed on its own line by the technical
// text (what()); the technical text alone where there is nothing plainer to say.
QString OpenFailureReason(const EComPort& error, const QString& portName);

// The line logged when a port goes away under the program (adapter pulled,
// line dropped).
QString PortLostLine(const QString& portName);
