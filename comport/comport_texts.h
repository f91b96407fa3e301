// The serial layer's words for the operator, in Russian: that a port did not
// open and why (the plain reason above the technical text), and that a port
// went away. The window and turnstile-cli show the same words.
#pragma once

#include "comport_error.h"
#include "key_route.h"

#include <QString>

// The heading of every explanation of a port that did not open: the window's
// message box, turnstile-cli's first line on standard error.
QString CannotOpenPortText();

// The explanation for `error`, followed on its own line by the technical
// text (what()); the technical text alone where there is nothing plainer to
// say. The reasons that name the port as typed (none, blanks around it, too
// long) are told in the operator's terms.
QString OpenFailureReason(const EComPort& error, const QString& portName);

// The line logged when a port goes away under the program (adapter pulled,
// line dropped).
QString PortLostLine(const QString& portName);
// The line logged when a port that went away opens again (the adapter
// plugged in again).
QString PortBackLine(const QString& portName);

// A port name with a scheme that is no network port we open: why, for the
// operator (the window's box; turnstile-cli says it in its own words).
QString BadNetworkNameText(const QString& portName, const char* refusalCode);
// The settings file's [network] entries that are wrong.
QString BadPinText(const QString& settingsPath);
QString BadAllowKeyInClearText(const QString& settingsPath);
// A key write refused: the line is a network line without TLS; the settings'
// fault, when that is why, on its own line. Empty for Allowed.
QString KeyRouteRefusalText(const KeyRouteCheck& check);
