#include "TimeStamp.h"

#include <limits>

namespace Record {

namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

} // namespace

QByteArray TimeStamp(const QDateTime &when) {
    const int offset = when.offsetFromUtc(); // seconds east of UTC
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() +
           (offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0') +
           ':' + QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QDateTime LocalAt(qint64 msecs) {
    // The system's time zone is asked once a minute: a local time asks it again for each of
    // its uses (the offset, the fields of the stamp), which shows in every jsonl run's time per
    // exchange (bench/RESULTS.md). A zone changes its offset only on a whole minute of UTC.
    struct Minute {
        qint64 minute = std::numeric_limits<qint64>::min();
        int offset = 0;
    };
    static thread_local Minute known;
    const qint64 minute = floorDiv(msecs, 60000);
    if (minute != known.minute) {
        known.offset = QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc();
        known.minute = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, known.offset);
}

QDateTime Now() {
    return LocalAt(QDateTime::currentMSecsSinceEpoch());
}

} // namespace Record
