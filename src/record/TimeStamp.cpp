#include "TimeStamp.h"

#include <limits>

namespace Record {

namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

} // namespace

QByteArray TimeStamp(const QDateTime &when) {
    // Every line of a run has one, several per frame: Qt writes the date and time once a second
    // (its formatting is most of a text line's cost), and the milliseconds are added here.
    struct Second {
        qint64 second = std::numeric_limits<qint64>::min();
        int offset = 0;
        QByteArray text; // up to the seconds
        QByteArray zone; // the offset: +01:00
    };
    static thread_local Second known;
    const qint64 msecs = when.toMSecsSinceEpoch();
    const qint64 second = floorDiv(msecs, 1000);
    const int offset = when.offsetFromUtc(); // seconds east of UTC
    if (second != known.second || offset != known.offset) {
        const int minutes = (offset < 0 ? -offset : offset) / 60;
        known.text = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
        known.zone = (offset < 0 ? "-" : "+") +
                     QByteArray::number(minutes / 60).rightJustified(2, '0') + ':' +
                     QByteArray::number(minutes % 60).rightJustified(2, '0');
        known.second = second;
        known.offset = offset;
    }
    const int ms = int(msecs - second * 1000);
    const char millis[] = {'.', char('0' + ms / 100), char('0' + ms / 10 % 10),
                           char('0' + ms % 10)};
    QByteArray stamp;
    stamp.reserve(known.text.size() + 4 + known.zone.size());
    return stamp.append(known.text).append(millis, 4).append(known.zone);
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
