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
// `reason`, when given, receives the kind of failure (Other for a failure
// that is not an EComPort), for a front end that reports it as a code.
std::optional<QString> OpenPortOrExplain(TCustomComPort& port, const QString& name,
                                         EComPort::Reason* reason = nullptr);

// The same for an opening that may run on (TCustomComPort::OpenAsync):
// opening is true while a network line's opening runs, and its end comes by
// the port's OpenEnded (OpenFailureReason in comport_texts words its
// failure then).
struct PortOpenStart {
    bool opening = false;
    std::optional<QString> failure; // an opening that failed at once
    EComPort::Reason reason = EComPort::Reason::Other;
};
PortOpenStart StartPortOpening(TCustomComPort& port, const QString& name);
