// One port's progress line laid out to fit a width in terminal columns: the
// pure part of the progress display, with no terminal and no clock. A narrow
// width first shrinks the bar, then drops the time left, the elapsed time and
// the bar, then cuts the port's name in its middle with an ellipsis, and last cuts the line.
#pragma once

#include "flash_job.h"
#include "loader_events.h"

#include <QString>
#include <QStringView>

// What the display knows of one port; every field a typed value.
struct PortProgress {
    FlashStage stage = FlashStage::Opening;
    int confirmed = 0;
    int blocks = 0;
    double seconds = 0;
    // Once Done:
    FlashResult result = FlashResult::Ok;
    LoaderRefusal refusal = LoaderRefusal::None; // the last refusal the boot loader answered
    QString version;                             // answered to --expect-version
    QString expected;                            // --expect-version's value
};

// The columns a text takes on a terminal: East Asian wide characters take
// two, combining marks none, everything else (Cyrillic too) one.
int DisplayColumns(QStringView text);
// The text cut to at most `columns` columns, ending in "…" when cut.
QString CutToColumns(QStringView text, int columns);
// The text cut to at most `columns` columns in its middle, "…" where it was
// cut: its end stays, which tells by-path names apart (…usb-0:1.3:1.0-port0).
QString CutMiddleToColumns(QStringView text, int columns);
// A port name as it may be shown on a terminal: control characters (which
// could move the cursor or change colours) become "?".
QString ShowableName(QStringView name);

// The line for `port` (padded to nameColumns when there is room) in at most
// `width` columns. A width under 1 means no limit.
QString ProgressRowLine(const QString& port, int nameColumns, const PortProgress& row, int width);
