// flash: reads the image as "Прошить" does (the same refusals and texts, exit
// 4), then loads it on every given port at once, shows the progress, and ends
// with a summary per port. Ctrl-C ends every loading, closes every port and
// reports K of N for each (exit 130).
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

ExitCode RunFlash(const CliRequest& request, cli_os::InterruptWatcher& interrupt, bool terminal);
