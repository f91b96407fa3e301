// The stable result codes of turnstile-cli's JSON records ("ok",
// "no_answer", "port_busy", ...). Scripts branch on them, so a name never
// changes once given; the exit code says the same more coarsely.
#pragma once

#include "comport_error.h"
#include "exit_codes.h"

const char* ResultCode(ExitCode code);
// A port that would not open, told more finely than exit code 3
// (port_failure_codes.h).
const char* PortOpenResultCode(EComPort::Reason reason);
