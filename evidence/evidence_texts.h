// The evidence files' own words: the session file's notes about itself.
#pragma once

#include <QList>
#include <QString>

// Why the session file could not start: its folder could not be made.
QString SessionFolderNotMadeText(const QString& folder);

// A session file part's last line: the part's bound and the next part's name.
QString SessionFileContinuedText(qint64 partBytes, const QString& nextName);
// A later part's first record after the marker: which part of which run.
QString SessionFilePartText(int part, const QString& firstName);
// A part's record when this run's older parts were removed for room: which,
// the lines they held, and all lines of the run removed so far.
QString SessionPartsRemovedText(const QList<int>& parts, qint64 lines, qint64 allLines);
