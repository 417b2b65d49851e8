#pragma once
// The time of a record line: its stamp, and the local time to stamp it with, taken for every
// line between the end of one exchange and the start of the next.

#include <QByteArray>
#include <QDateTime>

namespace Record {

// The time stamp of a line: yyyy-MM-ddTHH:mm:ss.zzz followed by the offset from UTC (+01:00).
QByteArray TimeStamp(const QDateTime &when);

// Now in local time, as a fixed offset from UTC (the offset the system's time zone gives now).
QDateTime Now();
// The local time at msecs since the epoch, the same way.
QDateTime LocalAt(qint64 msecs);

} // namespace Record
