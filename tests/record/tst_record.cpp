#include "RecordingSeam.h"
#include "SessionLog.h"
#include "modFunction.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <csignal>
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
