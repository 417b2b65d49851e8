#include "RunOptions.h"
#include "RunOutput.h"
#include "SessionLog.h"
#include "Sinks.h"

#include <QtTest>

// Standard output's formats, each found by its --format word in the one registry: the exact
// line each one shows for an event and for traffic, and for a unit's line that a parent relays.
class TestFormats : public QObject {
    Q_OBJECT

    static std::unique_ptr<LineFormat> formatOf(bool jsonl) {
        RunOptions options;
        options.jsonl = jsonl;
        return LineFormatFor(options);
    }

    // A line as RunOutput hands it to the format: stamped, its record line made.
    static OutputLine lineOf(const QDateTime &when, const char *event, const QByteArray &text,
                             JsonFields &fields, const QByteArray &mode = {},
                             const QByteArray &bytes = {}) {
        OutputLine line;
        line.event = event;
        line.when = when;
        line.stamp = Record::TimeStamp(when);
        line.text = text;
        line.recordLine = line.stamp + " [U1] " + text;
        line.fields = &fields;
        line.mode = mode;
        line.bytes = bytes;
        return line;
    }

private slots:
    void eachFormatShowsItsLine_data() {
        QTest::addColumn<bool>("jsonl");
        QTest::addColumn<bool>("traffic");
        QTest::addColumn<QByteArray>("expected"); // STAMP stands for the line's time stamp
        QTest::newRow("text event") << false << false << QByteArray("STAMP [U1] Open /dev/x 9600");
        QTest::newRow("text traffic, ASCII view")
            << false << true << QByteArray("STAMP [U1] RD: AB");
        QTest::newRow("jsonl event")
            << true << false
            << QByteArray("{\"device\":\"/dev/x\",\"event\":\"open\",\"step\":2,\"text\":\"Open "
                          "/dev/x 9600\",\"time\":\"STAMP\",\"unit\":\"U1\"}");
        QTest::newRow("jsonl traffic")
            << true << true
            << QByteArray("{\"direction\":\"RD\",\"event\":\"traffic\",\"from\":\"unit\","
                          "\"hex\":\"41 42\",\"step\":2,\"time\":\"STAMP\",\"unit\":\"U1\"}");
    }
    void eachFormatShowsItsLine() {
        QFETCH(bool, jsonl);
        QFETCH(bool, traffic);
        QFETCH(QByteArray, expected);
        RunOutput out;
        out.unit = QStringLiteral("U1");
        out.step = 2;
        out.ascii = !jsonl;
        const std::unique_ptr<LineFormat> format = formatOf(jsonl);
        const QDateTime when = QDateTime::currentDateTime();
        JsonFields fields;
        OutputLine line;
        if (traffic) {
            fields.insert(QStringLiteral("from"), QStringLiteral("unit"));
            line = lineOf(when, "traffic", Record::Traffic("RD:", "AB"), fields, "RD:", "AB");
        } else {
            fields.insert(QStringLiteral("device"), QStringLiteral("/dev/x"));
            line = lineOf(when, "open", "Open /dev/x 9600", fields);
        }
        QCOMPARE(format->Shown(line, out), expected.replace("STAMP", Record::TimeStamp(when)));
    }

    // A parent's text lines take its --timestamps across every unit; jsonl goes as it came.
    void relayedLines() {
        RunOutput out;
        out.stamps = RunOutput::Stamps::Relative;
        const QDateTime start = QDateTime::currentDateTime();
        out.startedAt = start;
        const QByteArray line = Record::TimeStamp(start.addMSecs(1500)) + " [U1] Close /dev/x";
        QCOMPARE(formatOf(false)->Relayed(line, out),
                 QByteArray("+00:00:01.500 [U1] Close /dev/x"));
        QCOMPARE(formatOf(true)->Relayed("{\"event\":\"close\"}", out),
                 QByteArray("{\"event\":\"close\"}"));
    }

    // --quiet keeps the start in jsonl only; a unit's label leads a text line, not a JSON one.
    void formatsDiffer() {
        QVERIFY(!formatOf(false)->KeepsStart());
        QVERIFY(formatOf(true)->KeepsStart());
        QVERIFY(formatOf(false)->LabelsText());
        QVERIFY(!formatOf(true)->LabelsText());
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
