// The [network] section of the deployment's settings file (the file the key
// settings come from: $TURNSTILE_CONSOLE_SETTINGS, the user's, the site's):
//
//   [network]
//   ca_file            = PATH   authorities for TLS ports instead of the system's
//   pin_sha256         = 64 hexadecimal digits (pairs with colons allowed): the
//                        server certificate's SHA-256; when set, only that
//                        certificate is accepted
//   allow_key_in_clear = yes    a key may be written over a network line without TLS
//
// None is needed: without them TLS checks against the system's authorities and
// a key never crosses a network in clear.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

struct NetworkSettings {
    QString path; // the file read; empty when there is none
    QString caFile;
    std::optional<std::array<std::uint8_t, 32>> pin;
    bool allowKeyInClear = false;
    // A value that is wrong (a pin that is not 64 hex digits, allow_key_in_clear
    // other than yes or no): the operator's text naming the file and the entry.
    // Nothing is opened over TLS nor let through in clear while it stands.
    QString error;
};

NetworkSettings ReadNetworkSettings(const QString& path);
// From the deployment's settings file, wherever it is found.
NetworkSettings LoadNetworkSettings();
