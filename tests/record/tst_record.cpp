#include "RecordingSeam.h"
#include "SessionLog.h"
#include "modFunction.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

class TestRecord : public QObject {
    Q_OBJECT
private slots:
    void timeStamp_data() {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("utc") << 0 << QByteArray("2026-12-22T09:05:07.042+00:00");
        QTest::newRow("east") << 5 * 3600 + 30 * 60 << QByteArray("2026-12-22T14:35:07.042+05:30");
        QTest::newRow("west") << -3 * 3600 << QByteArray("2026-12-22T06:05:07.042-03:00");
    }
    void timeStamp() {
        QFETCH(int, offset);
        QFETCH(QByteArray, expected);
        const QDateTime utc(QDate(2026, 12, 22), QTime(9, 5, 7, 42), Qt::UTC);
        QCOMPARE(Record::TimeStamp(utc.toOffsetFromUtc(offset)), expected);
    }

    // The stamp against the C library's calendar (gmtime_r of the instant moved by its offset),
    // which shares no code with it, over dates from 1970 to 2199 (leap days, year ends, the
    // first and last millisecond of a day) and offsets on both sides of UTC, whole hours and not.
    void timeStampIsTheCalendars() {
        const auto cStamp = [](const QDateTime &when) {
            const int offset = when.offsetFromUtc();
            const qint64 ms = when.toMSecsSinceEpoch() + qint64(offset) * 1000;
            const time_t seconds = time_t(ms / 1000);
            struct tm fields {};
            gmtime_r(&seconds, &fields);
            char text[64];
            const int minutes = (offset < 0 ? -offset : offset) / 60;
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                          fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                          fields.tm_min, fields.tm_sec, int(ms % 1000), offset < 0 ? '-' : '+',
                          minutes / 60, minutes % 60);
            return QByteArray(text);
        };
        const int offsets[] = {
            0, 3600, -3600, 5 * 3600 + 45 * 60, -(9 * 3600 + 30 * 60), 14 * 3600, -12 * 3600};
        QList<qint64> instants = {0, 86399999, 951782400000 /* 2000-02-29 */,
                                  1798761599999 /* 2026-12-31T23:59:59.999Z */};
        quint64 seed = 0x2545F4914F6CDD1DULL;
        for (int i = 0; i < 2000; ++i) {
            seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
            instants << qint64(seed % 7258118400000ULL); // up to 2200-01-01
        }
        for (const qint64 ms : instants)
            for (const int offset : offsets) {
                const QDateTime when =
                    QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
                QCOMPARE(Record::TimeStamp(when), cStamp(when));
            }
        // Stamps that follow one another, as a run's lines do: within a second, and across
        // seconds, minutes and a day, at one offset and then another.
        for (const int offset : offsets)
            for (const qint64 edge : {qint64(1798761600000), qint64(951782459000)})
                for (qint64 ms = edge - 1002; ms <= edge + 1002; ms += 167) {
                    const QDateTime when =
                        QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
                    QCOMPARE(Record::TimeStamp(when), cStamp(when));
                }
        // A local time (the window's and the log's callers may pass one).
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(1798150487472);
        QCOMPARE(Record::TimeStamp(local), cStamp(local));
    }

    // The local time of a line follows the system's time zone across a change of its offset:
    // the last millisecond before the change and the first after it have their own offsets.
    void localTimeFollowsTheZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<qint64>("change"); // msecs since the epoch, UTC
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("Berlin, summer time") << QByteArray("Europe/Berlin") << qint64(1774746000000)
                                             << QByteArray("2026-03-29T01:59:59.999+01:00")
                                             << QByteArray("2026-03-29T03:00:00.000+02:00");
        QTest::newRow("New York, winter time")
            << QByteArray("America/New_York") << qint64(1793512800000)
            << QByteArray("2026-11-01T01:59:59.999-04:00")
            << QByteArray("2026-11-01T01:00:00.000-05:00");
        QTest::newRow("Lord Howe, half an hour")
            << QByteArray("Australia/Lord_Howe") << qint64(1775314800000)
            << QByteArray("2026-04-05T01:59:59.999+11:00")
            << QByteArray("2026-04-05T01:30:00.000+10:30");
    }
    void localTimeFollowsTheZone() {
        QFETCH(QByteArray, zone);
        QFETCH(qint64, change);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        const QByteArray saved = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", ":" + zone);
        tzset();
        const QByteArray atBefore = Record::TimeStamp(Record::LocalAt(change - 1));
        const QByteArray atAfter = Record::TimeStamp(Record::LocalAt(change));
        const QByteArray again = Record::TimeStamp(Record::LocalAt(change - 1));
        if (hadZone)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
        QCOMPARE(atBefore, before);
        QCOMPARE(atAfter, after);
        QCOMPARE(again, before);
    }

    // Now is the local time of the system's clock, to the millisecond of the call.
    void nowIsTheLocalTime() {
        const qint64 from = QDateTime::currentMSecsSinceEpoch();
        const QDateTime now = Record::Now();
        const qint64 to = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(now.toMSecsSinceEpoch() >= from && now.toMSecsSinceEpoch() <= to);
        QCOMPARE(now.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc());
    }

    void escape_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("Status : Read response")
                               << QByteArray("Status : Read response");
        QTest::newRow("line breaks") << QByteArray("a\r\nb") << QByteArray("a\\r\\nb");
        QTest::newRow("backslash") << QByteArray("a\\r") << QByteArray("a\\\\r");
        QTest::newRow("controls") << QByteArray("\x00\x1f\x7f\t", 4)
                                  << QByteArray("\\x00\\x1F\\x7F\\t");
        QTest::newRow("latin-1") << QByteArray("\xff\xe9") << QByteArray("\xc3\xbf\xc3\xa9");
    }
    void escape() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        QCOMPARE(Record::Escape(text), expected);
    }

    // A traffic line is the monitor's HEX view of the same bytes.
    void trafficEqualsMonitorHex() {
        RecordingSeam seam;
        const QByteArray bytes("\x02\x31\x03\x32\x00\xff", 6);
        QCOMPARE(Record::Traffic("RD:", bytes),
                 "RD:" + modFunction::ConvertDisplay(bytes, QStringLiteral("HEX")));
        QCOMPARE(Record::Traffic("SD:", bytes), QByteArray("SD:02 31 03 32 00 FF"));
        QCOMPARE(Record::PortOpened("/dev/ttyS0", "9600,e,7,1"),
                 QByteArray("Open /dev/ttyS0 9600,e,7,1"));
        QCOMPARE(Record::PortClosed("/dev/ttyS0"), QByteArray("Close /dev/ttyS0"));
    }

    // Appends to what is there, each line on disk as soon as Write returns.
    void appendsAndFlushes() {
        QTemporaryDir dir;
        const QString path = dir.filePath("session.log");
        {
            QFile seed(path);
            QVERIFY(seed.open(QIODevice::WriteOnly));
            seed.write("earlier\n");
        }
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        const QDateTime when = QDateTime::currentDateTime();
        QVERIFY(log.Write(when, "SD: 02 31 03 32"));
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(reader.readAll(), "earlier\n" + Record::TimeStamp(when) + " SD: 02 31 03 32\n");
    }

    void unopenedLogWritesNothing() {
        Record::SessionLog log;
        QVERIFY(!log.IsOpen());
        QVERIFY(log.Write("anything"));
    }

    void openFailureNamesTheFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("missing/session.log");
        Record::SessionLog log;
        QVERIFY(!log.Open(path));
        QVERIFY2(log.Error().startsWith(path + ": "), qPrintable(log.Error()));
    }

    void writeFailureIsReported() {
        Record::SessionLog log;
        QVERIFY(log.Open(QStringLiteral("/dev/full")));
        QVERIFY(!log.Write("SD: 02"));
        QCOMPARE(log.Error(), QStringLiteral("/dev/full: No space left on device"));
    }

    // A file that fills up in the middle of a line: the part of the line that was written is
    // taken back, so the log ends with the last whole line, and the reason is the system's.
    void lineCutByAFullFileIsTakenBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("session.log");
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = 1000;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        const QByteArray text = "RD:" + QByteArray(60, 'x');
        int written = 0;
        while (written < 100 && log.Write(text))
            ++written;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        const QByteArray line = Record::Line(QDateTime::currentDateTime(), text) + '\n';
        QCOMPARE(written, int(1000 / line.size()));
        QCOMPARE(log.Error(), path + QStringLiteral(": File too large"));
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        const QByteArray all = reader.readAll();
        QCOMPARE(all.size(), written * line.size());
        QVERIFY(all.endsWith(text + '\n'));
    }
};

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
