// What a line reports on its own, as lines: the first report of a kind at once, its repeats
// gathered into one line a second with their count, each kind apart, nothing of a count lost
// at the close.

#include "LineReports.h"

#include <QElapsedTimer>
#include <QtTest>

class TestLineReports : public QObject {
    Q_OBJECT
private slots:
    void gatheredLineNamesCountAndTime_data() {
        QTest::addColumn<qint64>("repeats");
        QTest::addColumn<double>("ms");
        QTest::addColumn<QString>("line");
        const QString x(QChar(0xD7));
        QTest::newRow("one") << qint64(1) << 1000.0
                             << QStringLiteral("Line state : break (") + x +
                                    QStringLiteral("1 in 1.0 s)");
        QTest::newRow("thousands")
            << qint64(4812) << 1049.0
            << QStringLiteral("Line state : break (") + x + QStringLiteral("4,812 in 1.0 s)");
        QTest::newRow("millions") << qint64(5700000) << 350.0
                                  << QStringLiteral("Line state : break (") + x +
                                         QStringLiteral("5,700,000 in 0.3 s)");
    }
    void gatheredLineNamesCountAndTime() {
        QFETCH(qint64, repeats);
        QFETCH(double, ms);
        QFETCH(QString, line);
        QCOMPARE(LineReports::Gathered(QStringLiteral("Line state : break"), repeats, ms), line);
    }

    // A flood of two kinds for 1.5 s: each kind's first report at once, then one line each a
    // second at most; the close writes what is gathered; the counts add up to what came.
    void repeatsAreGatheredPerKind() {
        LineReports reports;
        QStringList lines;
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        connect(&reports, &LineReports::Line, this, [&](const QString &text) {
            lines << text;
            at << clock.elapsed();
        });
        const QString framing = QStringLiteral("Line state : framing error");
        const QString carrier = QStringLiteral("Modem state : carrier detect dropped");
        qint64 sent = 0;
        while (clock.elapsed() < 1500) {
            for (int i = 0; i < 100; ++i) {
                reports.Take(framing);
                reports.Take(carrier);
            }
            sent += 100;
            QTest::qWait(5);
        }
        reports.Flush();
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.at(0), framing);
        QCOMPARE(lines.at(1), carrier);
        QCOMPARE(at.at(1), at.at(0));
        // One gathered line of each a second after the first, and one each at the close.
        qint64 framingCount = 1, carrierCount = 1;
        for (int i = 2; i < 6; ++i) {
            const QString &text = lines.at(i);
            const bool isFraming = text.startsWith(framing + QStringLiteral(" ("));
            QVERIFY2(isFraming || text.startsWith(carrier + QStringLiteral(" (")),
                     qPrintable(text));
            const QString count =
                text.section(QChar(0xD7), 1).section(QLatin1Char(' '), 0, 0).remove(',');
            (isFraming ? framingCount : carrierCount) += count.toLongLong();
        }
        QVERIFY2(at.at(2) >= 950 && at.at(2) <= 1400, qPrintable(QString::number(at.at(2))));
        QVERIFY2(lines.at(2).endsWith(QStringLiteral(" in 1.0 s)")), qPrintable(lines.at(2)));
        QCOMPARE(framingCount, sent);
        QCOMPARE(carrierCount, sent);

        // After the close every kind is new again: its first report is shown at once.
        lines.clear();
        reports.Take(framing);
        QCOMPARE(lines, QStringList{framing});
    }
};

QTEST_GUILESS_MAIN(TestLineReports)
#include "tst_linereports.moc"
