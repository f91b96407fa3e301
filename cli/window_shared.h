// The search for the deployment's key settings still lives with the window;
// shared from there until it moves into keys/.
#pragma once

#include "key_settings.h"

KeySettingsResult LoadDeploymentKeySettings();
