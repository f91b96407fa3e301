/*
 * Both delegate to IsoTimeWithOffset, so printed lines and JSON share one time format.
 */
#include "time_stamp.h"

#include "evidence_files.h"

QString TimeWithOffset(const QDateTime& time) { return IsoTimeWithOffset(time); }

QString NowWithOffset() { return TimeWithOffset(QDateTime::currentDateTime()); }
