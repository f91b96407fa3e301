// key: reads the key file with the deployment's key settings (found as the
// console finds them), writes the key into the controller with the same 17
// bytes as "Прошить ключи", and waits for "Ключ записан" up to --timeout.
// The key is never printed, and its copies are wiped.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

ExitCode RunKey(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
