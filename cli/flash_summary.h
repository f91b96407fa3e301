// The end of a flash run: a summary line per port (the JSON record is
// flash_record's); and the run's exit code, the worst of the ports'.
#pragma once

#include "exit_codes.h"
#include "flash_job.h"

#include <QByteArray>
#include <QString>

#include <vector>

// "PORT: ok, 8/8 blocks, 12.3 s" or "PORT: failed (exit 1): REASON".
QString SummaryLine(const FlashOutcome& outcome);
// A dry run's: "PORT: dry run: ok, version 1.0; would load 8 blocks" or
// "PORT: dry run: failed (exit 5): REASON".
QString DryRunLine(const FlashOutcome& outcome);
ExitCode WorstCode(const std::vector<FlashOutcome>& outcomes);
