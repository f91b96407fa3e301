// The times turnstile-cli prints, in its lines and its JSON: the local time
// in ISO 8601 with milliseconds and the offset from UTC
// ("2026-12-17T06:53:11.123+03:00"; "+00:00" in UTC), so that lines from
// stations in other time zones still sort and compare.
#pragma once

#include <QDateTime>
#include <QString>

QString TimeWithOffset(const QDateTime& time);
QString NowWithOffset();
