// The command line's mapping of port numbers to devices.

#include "PortMap.h"

#include <QRegularExpression>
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
            << QStringList{"--baud", "9600"} << Devices() << false << "unknown option '--baud'";
        QTest::newRow("unknown, one dash")
            << QStringList{"-frob"} << Devices() << false << "unknown option '-frob'";
        QTest::newRow("unknown letter")
            << QStringList{"-x"} << Devices() << false << "unknown option '-x'";
        QTest::newRow("unknown with a value")
            << QStringList{"--baud=9600"} << Devices() << false << "unknown option '--baud'";
        QTest::newRow("a Qt option spelt with two dashes")
            << QStringList{"--platform", "offscreen"} << Devices() << false
            << "unknown option '--platform'";
        QTest::newRow("Qt option without its value")
            << QStringList{"--comm", "1=/dev/x", "-platform"} << Devices() << false
            << "missing value after '-platform'";
        QTest::newRow("--log without a file")
            << QStringList{"--log"} << Devices() << false << "missing value after '--log'";
        QTest::newRow("--log empty")
            << QStringList{"--log="} << Devices() << false << "empty value after '--log'";
        QTest::newRow("--log twice") << QStringList{"--log", "a", "--log", "b"} << Devices()
                                     << false << "'--log' is given more than once";
        QTest::newRow("a port by identity")
            << QStringList{"--comm", "2=usb:0403:6001:A10K3Z", "--comm", "3=usb:serial=B2"}
            << Devices{{2, "usb:0403:6001:A10K3Z"}, {3, "usb:serial=B2"}} << false << QString();
        QTest::newRow("a malformed identity")
            << QStringList{"--comm", "1=usb:0403"} << Devices() << false
            << "bad port identity \"usb:0403\": expected usb:serial=SERIAL or "
               "usb:VID:PID[:SERIAL]";
        QTest::newRow("after --, no options")
            << QStringList{"--", "--comm", "1=/dev/x"} << Devices() << false
            << "unexpected argument '--comm'";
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

    // --reconnect is a switch: set when given, a value after it is a bare word (an error).
    void reconnect_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("reconnect");
        QTest::addColumn<QString>("error");
        QTest::newRow("given") << QStringList{"--comm", "1=/dev/x", "--reconnect"} << true
                               << QString();
        QTest::newRow("not given") << QStringList{"--comm", "1=/dev/x"} << false << QString();
        QTest::newRow("with a value")
            << QStringList{"--reconnect=5s"} << false << "unexpected value after '--reconnect'";
    }
    void reconnect() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const PortMapResult result = ParsePortArguments(arguments);
        QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.contains(error),
                 qPrintable(result.error));
        QTEST(result.reconnect, "reconnect");
    }

    // Qt's documented options go to the toolkit with their values, in their order; nothing of
    // this program's reaches it, not even a value that looks like one of Qt's.
    void qtOptionsSetApart_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("qt");
        QTest::addColumn<QString>("log");
        QTest::newRow("none") << QStringList{"--comm", "1=/dev/x"} << QStringList() << QString();
        QTest::newRow("platform and style")
            << QStringList{"-platform", "offscreen", "--log", "s.log", "-style=fusion", "-reverse"}
            << QStringList{"-platform", "offscreen", "-style=fusion", "-reverse"} << "s.log";
        QTest::newRow("display and geometry")
            << QStringList{"-display", ":3", "-geometry", "+0+0", "-widgetcount"}
            << QStringList{"-display", ":3", "-geometry", "+0+0", "-widgetcount"} << QString();
        QTest::newRow("log named like a Qt option")
            << QStringList{"--log", "-reverse"} << QStringList() << "-reverse";
        QTest::newRow("log with =")
            << QStringList{"--log=-platform"} << QStringList() << "-platform";
        QTest::newRow("one-dash own option") << QStringList{"-log", "x"} << QStringList() << "x";
    }
    void qtOptionsSetApart() {
        QFETCH(QStringList, arguments);
        const PortMapResult result = ParsePortArguments(arguments);
        QCOMPARE(result.error, QString());
        QTEST(result.qtArguments, "qt");
        QTEST(result.log, "log");
    }

    void versionAndHelp_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("version");
        QTest::addColumn<bool>("help");
        QTest::newRow("--version") << QStringList{"--version"} << true << false;
        QTest::newRow("-h") << QStringList{"-h"} << false << true;
        QTest::newRow("--help") << QStringList{"--help"} << false << true;
        QTest::newRow("neither") << QStringList{"--log", "x"} << false << false;
    }
    void versionAndHelp() {
        QFETCH(QStringList, arguments);
        const PortMapResult result = ParsePortArguments(arguments);
        QCOMPARE(result.error, QString());
        QTEST(result.version, "version");
        QTEST(result.help, "help");
    }

    // Each option of the help is followed by an example of its use.
    void helpExplainsEveryOption() {
        const QStringList lines = PortArgumentsHelp().split('\n');
        for (const char *option :
             {"--comm N=DEVICE", "--log FILE", "--version", "--list-ports", "-h, --help"}) {
            const qsizetype at = lines.indexOf(QRegularExpression(
                "^  " + QRegularExpression::escape(QLatin1String(option)) + "\\s.*"));
            QVERIFY2(at >= 0, option);
            bool example = false;
            for (qsizetype i = at + 1; i < lines.size() && !lines[i].startsWith("  -"); ++i)
                example = example || lines[i].trimmed().startsWith("kxpz-demo -");
            QVERIFY2(example, option);
        }
        QVERIFY(PortArgumentsHelp().contains("kxpz-demo -platform offscreen"));
    }

    void listPorts() {
        QVERIFY(ParsePortArguments({"--list-ports"}).listPorts);
        QVERIFY(ParsePortArguments({"--list-ports"}).error.isEmpty());
        QVERIFY(!ParsePortArguments({"--comm", "1=/dev/x"}).listPorts);
    }

    void helpExplainsTheOption() {
        const QString help = PortArgumentsHelp();
        QVERIFY(help.contains("--comm N=DEVICE"));
        QVERIFY(help.contains("--help"));
    }
};

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
