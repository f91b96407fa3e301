// poll, version and mode: one question to the controller, its answer printed
// as the console's log line.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

// TUR: "Турникет присутствует :)" (0), or after the link's 500 ms
// "Турникет не отзывается :-(" (5).
ExitCode RunPoll(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
// AVR: "Версия турникета: X.Y" (0); nothing within --timeout: 5.
ExitCode RunVersion(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
// ARM: the mode line (0); nothing within --timeout: 5.
ExitCode RunMode(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
