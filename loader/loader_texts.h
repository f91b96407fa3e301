// The console's words for the loader: the log line of each event, the line
// for a loading that stopped short, and what an image file's refusal says.
// UTF-8; the window shows them as they stand and turnstile-cli quotes them in
// its reasons, but never reads them back.
#pragma once

#include "firmware_image.h"
#include "loader_events.h"

#include <string>
#include <string_view>

// The log line for an event; empty for those that add none ("SPM", "APL", a
// lost line, whose line names the port and is the serial layer's).
std::string LoaderLogLine(const LoaderEvent& event);

// "Загрузка прервана: подтверждено блоков K из N" for a loading broken off;
// empty for any other end.
std::string LoaderEndLine(const LoaderOutcome& outcome);

// The text the operator is shown for an image file's refusal; empty for Ok.
std::string_view ImageReadMessage(ImageReadResult result);

// Where a refusal found the fault, for the records beside the box (the
// session file, turnstile-cli's reason): "line 2", or "line 2: text after the
// Ctrl-Z end mark"; empty when the refusal names no line.
std::string ImageRefusalPlace(ImageReadResult result, int refusedLine);
