#include "TimeStamp.h"

#include <limits>

namespace Record {

namespace {

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - (a % b < 0 ? 1 : 0);
}

char *digits(char *at, int value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
    return at + width;
}

} // namespace

QByteArray TimeStamp(const QDateTime &when) {
    const int offset = when.offsetFromUtc(); // seconds east of UTC
    const qint64 local = when.toMSecsSinceEpoch() + qint64(offset) * 1000;
    constexpr qint64 DayMs = 86400000;
    const qint64 day = floorDiv(local, DayMs);
    const int ms = int(local - day * DayMs);
    const QDate date = QDate::fromJulianDay(day + 2440588); // 1970-01-01
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    if (date.year() < 0 || date.year() > 9999 || minutes / 60 > 99)
        return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1() +
               (offset < 0 ? '-' : '+') + QByteArray::number(minutes / 60).rightJustified(2, '0') +
               ':' + QByteArray::number(minutes % 60).rightJustified(2, '0');
    // Written by hand: QDateTime::toString goes through the locale's formatter, some ten
    // times the cost, for every line.
    char text[29];
    char *at = digits(text, date.year(), 4);
    *at++ = '-';
    at = digits(at, date.month(), 2);
    *at++ = '-';
    at = digits(at, date.day(), 2);
    *at++ = 'T';
    at = digits(at, ms / 3600000, 2);
    *at++ = ':';
    at = digits(at, ms / 60000 % 60, 2);
    *at++ = ':';
    at = digits(at, ms / 1000 % 60, 2);
    *at++ = '.';
    at = digits(at, ms % 1000, 3);
    *at++ = offset < 0 ? '-' : '+';
    at = digits(at, minutes / 60, 2);
    *at++ = ':';
    at = digits(at, minutes % 60, 2);
    return QByteArray(text, int(at - text));
}

QDateTime LocalAt(qint64 msecs) {
    // The system's time zone is asked once a minute (it takes microseconds each time, a file
    // check among them): a zone changes its offset only on a whole minute of UTC.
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
