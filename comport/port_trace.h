// The serial layer's failures as byte trace records: the trace knows no port
// class, so the layer turns its own reasons into the record's words here.
#pragma once

#include <QString>

class EComPort;

void TraceOpenFailed(const QString& port, const EComPort& failure);
// After the bytes of the write were traced.
void TraceWriteFailed(const QString& port, const EComPort& failure, bool timedOut);
// A key write refused before a byte of it went: the line is not encrypted.
void TraceKeyWriteRefused(const QString& port);
