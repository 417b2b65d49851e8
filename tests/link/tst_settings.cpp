// The settings string, read and written in one place.

#include "Failure.h"
#include "LineSettings.h"
#include "MSComm.h"
#include "SettingsString.h"

#include <QtTest>

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Every string the reader takes is written back as it was given.
    void readAndWrittenBack_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::newRow("defaults") << QByteArray("9600,e,7,1") << 9600
                                  << int(QSerialPort::EvenParity) << 7 << int(QSerialPort::OneStop);
        QTest::newRow("odd, two stop bits")
            << QByteArray("19200,o,8,2") << 19200 << int(QSerialPort::OddParity) << 8
            << int(QSerialPort::TwoStop);
        QTest::newRow("none") << QByteArray("1200,n,8,1") << 1200 << int(QSerialPort::NoParity) << 8
                              << int(QSerialPort::OneStop);
        QTest::newRow("mark, 1.5")
            << QByteArray("115200,m,5,1.5") << 115200 << int(QSerialPort::MarkParity) << 5
            << int(QSerialPort::OneAndHalfStop);
        QTest::newRow("space") << QByteArray("300,s,6,1") << 300 << int(QSerialPort::SpaceParity)
                               << 6 << int(QSerialPort::OneStop);
    }
    void readAndWrittenBack() {
        QFETCH(QByteArray, text);
        const LineSettings line = ParseLineSettings(text);
        QTEST(int(line.baud), "baud");
        QTEST(int(line.parity), "parity");
        QTEST(int(line.dataBits), "dataBits");
        QTEST(int(line.stopBits), "stopBits");
        QCOMPARE(LineSettingsString(line), text);
    }

    // One default line for every port: the window's start-up settings, also a port's before
    // anything sets it, whichever transport carries it.
    void oneDefault() {
        QCOMPARE(LineSettingsString(DefaultLine()), QByteArray("9600,e,7,1"));
        QCOMPARE(modFunction::SettingsString(modResorce::CommSetDefaults()),
                 QByteArray("9600,e,7,1"));
        MSComm comm;
        QCOMPARE(comm.Settings(), QByteArray("9600,e,7,1"));
        LineSettings line = DefaultLine();
        QVERIFY(modFunction::MenuLine("19200,n,8,2", line));
        QCOMPARE(LineSettingsString(line), QByteArray("19200,n,8,2"));
        QVERIFY(!modFunction::MenuLine("9600,m,7,1", line));
        QCOMPARE(LineSettingsString(line), QByteArray("19200,n,8,2"));
        CommSetType set = modResorce::CommSetDefaults();
        SetCommSetLine(set, line);
        QCOMPARE(CommSetLine(set), line);
        QCOMPARE(set.PortNo, qint16(1));
        QCOMPARE(set.RTSEnable, quint8(1));
    }

    void malformedNamesTheString() {
        try {
            ParseLineSettings("9600,E,7,1");
            QFAIL("taken");
        } catch (const Failure &f) {
            QCOMPARE(f.description, QStringLiteral("Invalid port settings: \"9600,E,7,1\""));
        }
    }

    // Only the settings menus' values become the window's settings; the menu values written
    // out again give the same string.
    void menuSettings_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("defaults") << QByteArray("9600,e,7,1") << true;
        QTest::newRow("19200,n,8,2") << QByteArray("19200,n,8,2") << true;
        QTest::newRow("1200,o,7,1") << QByteArray("1200,o,7,1") << true;
        QTest::newRow("no such baud item") << QByteArray("38400,e,7,1") << false;
        QTest::newRow("mark") << QByteArray("9600,m,7,1") << false;
        QTest::newRow("space") << QByteArray("9600,s,7,1") << false;
        QTest::newRow("6 bits") << QByteArray("9600,e,6,1") << false;
        QTest::newRow("1.5 stop bits") << QByteArray("9600,e,7,1.5") << false;
        QTest::newRow("upper case") << QByteArray("9600,E,7,1") << false;
        QTest::newRow("three fields") << QByteArray("9600,e,7") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void menuSettings() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        CommSetType set;
        set.BaudRate = 1;
        QCOMPARE(modFunction::MenuSettings(text, set), taken);
        if (taken)
            QCOMPARE(modFunction::SettingsString(set), text);
        else
            QCOMPARE(set.BaudRate, qint16(1));
    }

    // The window's string of its settings record, through the one writer.
    void windowString_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("defaults") << 9600 << 2 << 7 << 1 << QByteArray("9600,e,7,1");
        QTest::newRow("none") << 1200 << 0 << 8 << 2 << QByteArray("1200,n,8,2");
        QTest::newRow("odd") << 19200 << 1 << 7 << 1 << QByteArray("19200,o,7,1");
        // Never from the menus: neither letter nor comma, and the service refuses the string.
        QTest::newRow("parity 3") << 9600 << 3 << 7 << 1 << QByteArray("9600,7,1");
    }
    void windowString() {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, dataBits);
        QFETCH(int, stopBits);
        CommSetType set;
        set.BaudRate = qint16(baud);
        set.Parity = quint8(parity);
        set.DataBits = quint8(dataBits);
        set.StopBits = quint8(stopBits);
        QTEST(modFunction::SettingsString(set), "text");
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
