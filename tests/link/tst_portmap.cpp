// The command line's mapping of port numbers to devices.

#include "PortMap.h"

#include <QtTest>

using Devices = QMap<qint16, QString>;

class TestPortMap : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<bool>("help");
        QTest::addColumn<QString>("errorMentions"); // empty: no error
        QTest::newRow("none") << QStringList() << Devices() << false << QString();
        QTest::newRow("one") << QStringList{"--comm", "1=/dev/ttyUSB0"}
                             << Devices{{1, "/dev/ttyUSB0"}} << false << QString();
        QTest::newRow("several, both forms")
            << QStringList{"--comm=2=/dev/pts/7", "--comm", "4=/dev/ttyACM0"}
            << Devices{{2, "/dev/pts/7"}, {4, "/dev/ttyACM0"}} << false << QString();
        QTest::newRow("device with =") << QStringList{"--comm", "3=/tmp/a=b"}
                                       << Devices{{3, "/tmp/a=b"}} << false << QString();
        QTest::newRow("--help") << QStringList{"--help"} << Devices() << true << QString();
        QTest::newRow("-h with a mapping") << QStringList{"--comm", "1=/dev/x", "-h"}
                                           << Devices{{1, "/dev/x"}} << true << QString();
        QTest::newRow("repeated number") << QStringList{"--comm", "1=/dev/a", "--comm", "1=/dev/b"}
                                         << Devices() << false << "more than once";
        QTest::newRow("number 0") << QStringList{"--comm", "0=/dev/a"} << Devices() << false
                                  << "0=/dev/a";
        QTest::newRow("number 5") << QStringList{"--comm", "5=/dev/a"} << Devices() << false
                                  << "5=/dev/a";
        QTest::newRow("number 12")
            << QStringList{"--comm", "12=/dev/a"} << Devices() << false << "12=/dev/a";
        QTest::newRow("no device") << QStringList{"--comm", "1="} << Devices() << false << "1=";
        QTest::newRow("no =") << QStringList{"--comm", "/dev/ttyUSB0"} << Devices() << false
                              << "/dev/ttyUSB0";
        QTest::newRow("missing value") << QStringList{"--comm"} << Devices() << false << "--comm";
        QTest::newRow("Qt's own options pass")
            << QStringList{"-platform", "offscreen", "--comm", "1=/dev/x", "-reverse"}
            << Devices{{1, "/dev/x"}} << false << QString();
        QTest::newRow("a bare word")
            << QStringList{"offscreen"} << Devices() << false << "offscreen";
        QTest::newRow("unknown argument")
            << QStringList{"--baud", "9600"} << Devices() << false << "--baud";
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, errorMentions);
        const PortMapResult result = ParsePortArguments(arguments);
        if (errorMentions.isEmpty()) {
            QCOMPARE(result.error, QString());
            QTEST(result.devices, "devices");
            QTEST(result.help, "help");
        } else {
            QVERIFY2(result.error.contains(errorMentions), qPrintable(result.error));
        }
    }

    void helpExplainsTheOption() {
        const QString help = PortArgumentsHelp();
        QVERIFY(help.contains("--comm N=DEVICE"));
        QVERIFY(help.contains("--help"));
    }
};

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
