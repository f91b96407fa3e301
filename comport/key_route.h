// Whether a key may go out on a port: never over a network line without TLS,
// unless the site's settings allow it ([network] allow_key_in_clear=yes). The
// window's "Прошить ключи", turnstile-cli key and the port's own secret writes
// all ask here.
#pragma once

#include <QString>

class TCustomComPort;

enum class KeyRoute {
    Allowed,      // a local port, a TLS line, or allowed in clear by the site
    InClear,      // a network line without TLS
    BadSettings,  // a network line without TLS, and the [network] settings are wrong
};

KeyRoute CheckKeyRoute(const TCustomComPort& port);

// A stable English code for JSON records ("key_in_clear").
const char* KeyRouteCode(KeyRoute route);
// The operator's words for a refusal, in Russian; empty for Allowed.
QString KeyRouteRefusalText(KeyRoute route, const QString& portName);
