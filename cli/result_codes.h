// The stable result codes of turnstile-cli's JSON records ("ok",
// "no_answer", "port_busy", ...). Scripts branch on them, so a name never
// changes once given; the exit code says the same more coarsely.
#pragma once

#include "comport_error.h"
#include "exit_codes.h"
#include "turniket_types.h"

#include <QString>

const char* ResultCode(ExitCode code);
// A port that would not open, told more finely than exit code 3
// (port_failure_codes.h).
const char* PortOpenResultCode(EComPort::Reason reason);

// The stable names under which turnstile-cli's JSON gives the link's
// statuses ("passage_in", "mode_1", "card_passage_out_timed_out", ...).
// Scripts branch on them, so a name never changes once given; the words a
// person reads stay in the "text" field beside them.
const char* SendStatusCode(TSendStatus status);
const char* OpenStatusCode(TOpenStatus status);
const char* ReaderStatusCode(TReaderStatus status);
// How a card was read: "in" or "out" (the card's direction, under the
// console's setting) or "damaged".
const char* ReadDataStatusCode(TReadDataStatus status);

// The mode as the controller names it ("1", "A"); empty for a status that is
// not a mode.
QString ModeName(TSendStatus status);
