// watch: every report of the controller as the console's log line, each with
// the local time in front (ISO 8601 with milliseconds), until Ctrl-C (130) or
// the line is lost (6). With --answer-cards every card gets its grant.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

ExitCode RunWatch(const CliRequest& request, cli_os::InterruptWatcher& interrupt);
