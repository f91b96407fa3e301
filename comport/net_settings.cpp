/*
 * Reads the [network] group of an INI settings file into NetworkSettings; an empty path or one
 * that is no file gives the defaults with only the path set.
 */
#include "net_settings.h"

#include "comport_texts.h"
#include "key_loading.h"
#include "net_address.h"

#include <QFileInfo>
#include <QSettings>

NetworkSettings ReadNetworkSettings(const QString& path) {
    NetworkSettings settings;
    settings.path = path;
    if (path.isEmpty() || !QFileInfo(path).isFile()) return settings;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("network"));
    settings.caFile = file.value(QStringLiteral("ca_file")).toString().trimmed();
    const QString pin = file.value(QStringLiteral("pin_sha256")).toString().trimmed();
    if (!pin.isEmpty()) {
        settings.pin = ParseSha256Pin(pin.toStdString());
        if (!settings.pin) settings.error = BadPinText(path);
    }
    // Trimmed and lowered first, so " YES " counts as yes; an empty value keeps false.
    const QString allow = file.value(QStringLiteral("allow_key_in_clear")).toString().trimmed().toLower();
    if (allow == QLatin1String("yes"))
        settings.allowKeyInClear = true;
    else if (!allow.isEmpty() && allow != QLatin1String("no") && settings.error.isEmpty())
        settings.error = BadAllowKeyInClearText(path);
    return settings;
}

NetworkSettings LoadNetworkSettings() { return ReadNetworkSettings(DeploymentKeySettingsPath()); }
