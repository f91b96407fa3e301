// Whether a key may go out on a line: never over a network line without TLS,
// unless the site's settings allow it ([network] allow_key_in_clear=yes). The
// check takes the line's facts and the site's word; the port gathers them
// (TCustomComPort::AskKeyRoute) for the window's "Прошить ключи",
// turnstile-cli key and its own secret writes. Words for a refusal are the
// front ends' (comport_texts, cli_texts).
#pragma once

#include <QString>

enum class KeyRoute {
    Allowed,      // a local port, a TLS line, or allowed in clear by the site
    InClear,      // a network line without TLS
    BadSettings,  // a network line without TLS, and the [network] settings are wrong
};

// The site's word on a key in clear, from its [network] settings.
struct KeyInClearAllowance {
    bool allowed = false;
    // What is wrong with the settings, in their own words: while it stands
    // nothing goes in clear.
    QString settingsFault;
};

// The answer for one key write, with what its words need.
struct KeyRouteCheck {
    KeyRoute route = KeyRoute::Allowed;
    QString port;          // the line, as the operator named it
    QString settingsFault; // BadSettings: the settings' own words
};

KeyRouteCheck CheckKeyRoute(const QString& port, bool networkLine, bool encrypted,
                            const KeyInClearAllowance& site);

// The site's word, read from the deployment's settings file.
KeyInClearAllowance SiteKeyInClearAllowance();

// A stable English code for JSON records and the port's failure ("key_in_clear").
const char* KeyRouteCode(KeyRoute route);
