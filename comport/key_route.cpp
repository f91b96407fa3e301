#include "key_route.h"

#include "comport.h"
#include "comport_texts.h"
#include "net_settings.h"

KeyRoute CheckKeyRoute(const TCustomComPort& port) {
    if (!port.IsNetwork() || port.IsEncrypted()) return KeyRoute::Allowed;
    const NetworkSettings settings = LoadNetworkSettings();
    if (!settings.error.isEmpty()) return KeyRoute::BadSettings;
    return settings.allowKeyInClear ? KeyRoute::Allowed : KeyRoute::InClear;
}

const char* KeyRouteCode(KeyRoute route) {
    switch (route) {
    case KeyRoute::Allowed: return "ok";
    case KeyRoute::InClear: return "key_in_clear";
    case KeyRoute::BadSettings: return "network_settings_refused";
    }
    return "key_in_clear";
}

QString KeyRouteRefusalText(KeyRoute route, const QString& portName) {
    switch (route) {
    case KeyRoute::Allowed: return {};
    case KeyRoute::InClear: return KeyInClearRefusedText(portName);
    case KeyRoute::BadSettings:
        return KeyInClearRefusedText(portName) + QLatin1Char('\n') + LoadNetworkSettings().error;
    }
    return {};
}
