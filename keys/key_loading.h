// Key handling as a program does it, with Qt Core only: the deployment's key
// settings found where the programs look for them, and a key file at a path
// read, checked and decrypted into a held key. Usable without widgets.
#pragma once

#include "key_refusal.h"

#include "held_key.h"
#include "key_file.h"
#include "key_settings.h"

#include <QString>

// Finds and reads the key settings: the file named by TURNSTILE_CONSOLE_SETTINGS,
// else the user's (~/.config/turnstile-console/turnstile-console.ini), else the
// site's in KeySettingsSiteDir().
KeySettingsResult LoadDeploymentKeySettings();
// The site's folder of turnstile-console.ini: /etc/turnstile-console, or on
// Windows the program's own folder.
QString KeySettingsSiteDir();
// The file LoadDeploymentKeySettings would read, without reading it; empty
// when there is none.
QString DeploymentKeySettingsPath();

enum class KeyLoadStatus {
    Ok,
    ReadFailed, // the file could not be opened or read
    BadFormat,  // not the 16 bytes of a key file
    BadCrc,     // the encrypted key fails its CRC-16
};

struct KeyLoadResult {
    KeyLoadStatus status = KeyLoadStatus::ReadFailed;
    HeldKey heldKey;          // on Ok
    KeyRefusalFacts refused;  // otherwise: why, with the path and the system's reason
    // The SHA-256 of the file's bytes when the whole file was read (Ok,
    // BadFormat, BadCrc of a file no longer than a key file); empty
    // otherwise. Of the encrypted file: it tells which file was used and
    // gives nothing of the key.
    QByteArray fileSha256;
};

// Reads at most one byte more than a key file holds, so that a longer file is
// refused as such; every copy of the file's bytes is wiped before returning.
KeyLoadResult LoadKeyFile(const QString& path, const KeySettings& settings);
