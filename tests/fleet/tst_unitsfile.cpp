// The units file of a run over many units: the lines the manual page and README show, and
// what makes a line wrong.

#include "UnitsFile.h"

#include <QtTest>

// Hands text straight to ParseUnits, with no file on disk, and checks either the entries it fills
// in or the message it refuses with. The two table tests work in pairs: the slot ending in _data
// adds rows, and Qt Test runs its partner once for each row, where QFETCH looks columns up by name
// and type. Messages are compared whole, so a change to the parser's wording has to be made in
// these rows too.
class TestUnitsFile : public QObject {
    Q_OBJECT
private slots:
    void documentedExample() {
        QList<UnitEntry> units;
        QString error;
        QVERIFY2(
            ParseUnits("# station 1\n"
                       "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0  id=left\n"
                       "usb:serial=B20Q7Y  settings=19200,e,7,1  id=right\n"
                       "\n"
                       "   # an indented comment\n"
                       "tcp://192.0.2.7:4001\tid=net@3 settings=9600,n,8,1 # rack 3\r\n"
                       "/dev/ttyUSB#2 #no blank needed after the #\n"
                       "/dev/ttyUSB3\t# a tab before it\n",
                       units, error),
            qPrintable(error));
        // Eight lines go in and five units come out: the blank line and the two that hold only a
        // comment give no entry. A mismatch leaves the test here, before units[4] is indexed in a
        // shorter list.
        QCOMPARE(units.size(), 5);
        QCOMPARE(units[0].port, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0");
        QCOMPARE(units[0].label(), "left");
        // QCOMPARE takes a null and an empty QString as equal, so this holds for either.
        QCOMPARE(units[0].settings, QString());
        QCOMPARE(units[1].port, "usb:serial=B20Q7Y");
        QCOMPARE(units[1].settings, "19200,e,7,1");
        // Here a tab ends the port, and the carriage return of the \r\n falls inside the trailing
        // comment.
        QCOMPARE(units[2].port, "tcp://192.0.2.7:4001");
        QCOMPARE(units[2].settings, "9600,n,8,1");
        QCOMPARE(units[2].label(), "net@3");
        // A # inside a word is the word's: a comment begins a word.
        QCOMPARE(units[3].port, "/dev/ttyUSB#2");
        QCOMPARE(units[3].label(), "/dev/ttyUSB#2");
        QCOMPARE(units[4].port, "/dev/ttyUSB3");
        // Without an id the port labels the unit.
        QVERIFY(ParseUnits("/dev/ttyUSB0\n", units, error));
        // units still held the five entries from above, the first labelled "left", so this also
        // shows that a call replaces the list instead of appending to it.
        QCOMPARE(units[0].label(), "/dev/ttyUSB0");
    }

    void badLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("settings") << "# x\n/dev/a settings=38400,e,7,1\n"
                                  << "line 2: bad settings \"38400,e,7,1\": expected baud,parity,"
                                     "data bits,stop bits as in 9600,e,7,1";
        // A repeat is an error, not an override: the message quotes the second settings= word.
        QTest::newRow("settings twice") << "/dev/a settings=9600,e,7,1 settings=9600,n,8,1\n"
                                        << "line 1: \"settings=9600,n,8,1\" is not "
                                           "settings=SETTINGS, id=LABEL or answer-time=TIME "
                                           "(each at most once)";
        // Only id= is held to this character set; a port standing in as the label may contain
        // slashes, as /dev/ttyUSB0 does.
        QTest::newRow("id with a slash")
            << "/dev/a id=rig/1\n"
            << "line 1: bad id \"rig/1\": expected 1 to 64 letters, digits and . _ - : @ +, not "
               "beginning with -";
        QTest::newRow("id beginning with -") << "/dev/a id=-x\n"
                                             << "line 1: bad id \"-x\": expected 1 to 64 letters, "
                                                "digits and . _ - : @ +, not beginning with -";
        QTest::newRow("empty id") << "/dev/a id=\n"
                                  << "line 1: bad id \"\": expected 1 to 64 letters, digits and . "
                                     "_ - : @ +, not beginning with -";
        // The NUL is added as a QChar because a C string literal would end at it. Characters count
        // from 1 within the line: "id=x /dev/b" is 11 long, so the NUL is number 12.
        QTest::newRow("a NUL") << QString("/dev/a\nid=x /dev/b") + QChar(0) + "c id=y\n"
                               << "line 2: a NUL byte at character 12";
        QTest::newRow("a stray word") << "/dev/a left\n"
                                      << "line 1: \"left\" is not settings=SETTINGS, id=LABEL or "
                                         "answer-time=TIME (each at most once)";
    }
    void badLines() {
        QFETCH(QString, text);
        QFETCH(QString, error);
        QList<UnitEntry> units;
        QString said;
        // What units holds after a refusal is not checked.
        QVERIFY(!ParseUnits(text, units, said));
        QCOMPARE(said, error);
    }

    // answer-time= as --answer-time takes it; a unit without it keeps the run's.
    void answerTime_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("answerTime");
        QTest::addColumn<QString>("error");
        // The time is kept as the text written, "5s", not converted to a number.
        QTest::newRow("given") << "/dev/a id=slow answer-time=5s\n"
                               << "5s" << QString();
        QTest::newRow("not given") << "/dev/a\n" << QString() << QString();
        QTest::newRow("too short")
            << "/dev/a answer-time=5ms\n"
            << QString() << "line 1: bad answer-time: \"5ms\" is outside 10ms to 1h";
        QTest::newRow("no unit") << "/dev/a answer-time=2\n"
                                 << QString()
                                 << "line 1: bad answer-time: \"2\" is not a duration: write it "
                                    "with its unit, as in 500ms, 2s, 10m, 8h or 1d";
        QTest::newRow("twice") << "/dev/a answer-time=2s answer-time=3s\n"
                               << QString()
                               << "line 1: \"answer-time=3s\" is not settings=SETTINGS, "
                                  "id=LABEL or answer-time=TIME (each at most once)";
    }
    void answerTime() {
        QFETCH(QString, text);
        QFETCH(QString, answerTime);
        QFETCH(QString, error);
        QList<UnitEntry> units;
        QString said;
        // An empty error column means that the text must parse, so one comparison serves both
        // kinds of row.
        QCOMPARE(ParseUnits(text, units, said), error.isEmpty());
        QCOMPARE(said, error);
        if (error.isEmpty())
            QCOMPARE(units.value(0).answerTime, answerTime);
    }
};

QTEST_GUILESS_MAIN(TestUnitsFile)
#include "tst_unitsfile.moc"
