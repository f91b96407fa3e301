// watch: every report of the controller on every given port, as the
// console's log line with the local time in front (ISO 8601 with
// milliseconds and the UTC offset) and, with several ports, the port as
// given; with --json one object a line instead. A port that goes away is
// said so and reopened every second until it is back, which is said too.
// Runs until Ctrl-C (130); a port that does not open at the start ends it
// at once (3). With --answer-cards every card gets its grant.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

ExitCode RunWatch(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
