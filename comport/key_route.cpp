/*
 * Decides the route for one key write from the line's facts and the site's settings, reads those
 * settings, and gives each route a stable code.
 */
#include "key_route.h"

#include "net_settings.h"

KeyRouteCheck CheckKeyRoute(const QString& port, bool networkLine, bool encrypted,
                            const KeyInClearAllowance& site) {
    KeyRouteCheck check;
    check.port = port;
    // A local port or a TLS line is Allowed whatever the settings say. A settings fault outranks
    // allowed, so a broken file never lets a key go out in clear.
    if (!networkLine || encrypted) return check;
    if (!site.settingsFault.isEmpty()) {
        check.route = KeyRoute::BadSettings;
        check.settingsFault = site.settingsFault;
    } else if (!site.allowed) {
        check.route = KeyRoute::InClear;
    }
    return check;
}

KeyInClearAllowance SiteKeyInClearAllowance() {
    const NetworkSettings settings = LoadNetworkSettings();
    return {settings.allowKeyInClear, settings.error};
}

const char* KeyRouteCode(KeyRoute route) {
    switch (route) {
    case KeyRoute::Allowed: return "ok";
    case KeyRoute::InClear: return "key_in_clear";
    case KeyRoute::BadSettings: return "network_settings_refused";
    }
    return "key_in_clear";
}
