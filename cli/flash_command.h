// flash: reads the image as "Прошить" does (the same refusals and texts, exit
// 4), then loads it on every given port at once, shows the progress, and ends
// with a summary per port. Ctrl-C ends every loading, closes every port and
// reports K of N for each (exit 130). --dry-run asks each unit instead and
// loads nothing; --json prints the run's one record (flash_record.h).
#pragma once

#include "command_line.h"
#include "exit_codes.h"

namespace cli_os {
class InterruptWatcher;
}

ExitCode RunFlash(const CliRequest& request, cli_os::InterruptWatcher& interrupt, bool terminal);

// The record of a flash --json run that ended before it began: a usage
// error (exit 2) or a serial number that leads to no single port (exit 3).
// result is the stable code ("usage", "port_missing", "port_ambiguous"),
// reason what stderr said.
void PrintFlashErrorRecord(ExitCode code, const QString& result, const QString& reason);
