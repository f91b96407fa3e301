// Pieces that still live with the window and are shared from there until they
// move into their layers: the reason text of a port that would not open, and
// the search for the deployment's key settings.
#pragma once

#include "comport.h"
#include "key_settings.h"

#include <QString>

QString OpenFailureReason(const EComPort& error, const QString& portName);
KeySettingsResult LoadDeploymentKeySettings();
