// The end of a flash run: a summary line per port, or the same as a JSON
// list; and the run's exit code, the worst of the ports'.
#pragma once

#include "exit_codes.h"
#include "flash_job.h"

#include <QByteArray>
#include <QString>

#include <vector>

// "PORT: ok, 8/8 blocks, 12.3 s" or "PORT: failed (exit 1): REASON".
QString SummaryLine(const FlashOutcome& outcome);
// [{"port", "result", "blocks_confirmed", "block_count", "seconds", "reason",
// "exit_code" [, "version"]}, ...]; "result" is the stable code ("ok",
// "boot_loader_silent", ...), "reason" the plain text.
QByteArray SummaryJson(const std::vector<FlashOutcome>& outcomes);
ExitCode WorstCode(const std::vector<FlashOutcome>& outcomes);
