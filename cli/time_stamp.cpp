#include "time_stamp.h"

QString TimeWithOffset(const QDateTime& time) {
    // The offset always as digits: "+00:00" rather than "Z", so that every
    // stamp has one shape, whatever the station's time zone.
    const int offset = time.offsetFromUtc();
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QDateTime local = time.toOffsetFromUtc(offset);
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString NowWithOffset() { return TimeWithOffset(QDateTime::currentDateTime()); }
