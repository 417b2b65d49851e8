// The command lines of the network ports: kxpz-demo's --comm N=URL in both forms, its --help,
// and kxpz-sim --tcp (loopback only, one client at a time).

#include "PortMap.h"
#include "Ser2Net.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using Devices = QMap<qint16, QString>;

class TestNetOptions : public QObject {
    Q_OBJECT
private slots:
    void commTakesBothForms_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<QString>("error"); // empty: none
        QTest::newRow("raw") << QStringList{"--comm", "1=tcp://127.0.0.1:7000"}
                             << Devices{{1, "tcp://127.0.0.1:7000"}} << QString();
        QTest::newRow("rfc2217, name and ipv6")
            << QStringList{"--comm=2=rfc2217://unit-3.lab:2217", "--comm", "3=rfc2217://[::1]:4001"}
            << Devices{{2, "rfc2217://unit-3.lab:2217"}, {3, "rfc2217://[::1]:4001"}} << QString();
        QTest::newRow("beside a local device")
            << QStringList{"--comm", "1=/dev/ttyUSB0", "--comm", "2=tcp://[::1]:1"}
            << Devices{{1, "/dev/ttyUSB0"}, {2, "tcp://[::1]:1"}} << QString();
        QTest::newRow("no port")
            << QStringList{"--comm", "1=tcp://127.0.0.1"} << Devices()
            << "malformed network port \"tcp://127.0.0.1\": expected HOST:PORT after the scheme, "
               "HOST a name, an IPv4 address or an IPv6 address in brackets";
        QTest::newRow("port out of range")
            << QStringList{"--comm", "4=rfc2217://127.0.0.1:70000"} << Devices()
            << "malformed network port \"rfc2217://127.0.0.1:70000\": the port number must be "
               "from 1 to 65535";
        QTest::newRow("bracketed name")
            << QStringList{"--comm", "1=tcp://[unit]:7000"} << Devices()
            << "malformed network port \"tcp://[unit]:7000\": expected HOST:PORT after the "
               "scheme, HOST a name, an IPv4 address or an IPv6 address in brackets";
    }
    void commTakesBothForms() {
        QFETCH(QStringList, arguments);
        QFETCH(Devices, devices);
        QFETCH(QString, error);
        const PortMapResult r = ParsePortArguments(arguments);
        QCOMPARE(r.error, error);
        if (error.isEmpty())
            QCOMPARE(r.devices, devices);
    }

    void helpNamesBothFormsAndSaysRawSendsNoSettings() {
        const QString help = PortArgumentsHelp();
        QVERIFY(help.contains(QLatin1String("tcp://HOST:PORT")));
        QVERIFY(help.contains(QLatin1String("rfc2217://HOST:PORT")));
        QVERIFY(help.contains(QLatin1String("settings\n"
                                            "                                          menus "
                                            "are not sent anywhere")));
        QVERIFY(help.contains(QLatin1String("accepter: telnet(rfc2217),tcp,2217")));
        QVERIFY(help.contains(QLatin1String("accepter: tcp,4001")));
    }

    void simulatorListensOnLoopbackOnlyForOneClient() {
        QProcess sim;
        sim.start(QStringLiteral(KXPZ_SIM_PATH), {QStringLiteral("--tcp"), QStringLiteral("0")});
        QString log;
        static const QRegularExpression ready(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)"));
        QTRY_VERIFY_WITH_TIMEOUT((log += QString::fromLocal8Bit(sim.readAllStandardOutput()),
                                  ready.match(log).hasMatch()),
                                 5000);
        const quint16 port = quint16(ready.match(log).captured(1).toUInt());
        QVERIFY(Ser2Net::Listening(port));
        // Not on any other address: no IPv4 wildcard, no IPv6 listener.
        for (const QString &table :
             {QStringLiteral("/proc/net/tcp"), QStringLiteral("/proc/net/tcp6")}) {
            QFile f(table);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray portHex =
                ':' + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
            for (const QByteArray &line : f.readAll().split('\n')) {
                const QList<QByteArray> cols = line.simplified().split(' ');
                if (cols.size() > 3 && cols.at(1).endsWith(portHex) && cols.at(3) == "0A")
                    QCOMPARE(cols.at(1), "0100007F" + portHex);
            }
        }
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(first.waitForConnected(3000));
        first.write(QByteArray::fromHex("02310332")); // Read
        QTRY_VERIFY_WITH_TIMEOUT(first.bytesAvailable() > 0, 3000);
        QTest::qWait(100);
        QVERIFY(first.readAll().startsWith(QByteArray::fromHex("0241")));
        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 3000);
        QTRY_VERIFY((log += QString::fromLocal8Bit(sim.readAllStandardOutput()),
                     log.contains(QLatin1String("turned away: one client at a time"))));
        // The first client is still served.
        first.write(QByteArray::fromHex("02310332"));
        QTRY_VERIFY_WITH_TIMEOUT(first.bytesAvailable() > 0, 3000);
        sim.terminate();
        QVERIFY(sim.waitForFinished(3000));
    }

    void simulatorRefusesABadPort_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("too big") << "65536";
        QTest::newRow("negative") << "-1";
        QTest::newRow("word") << "seven";
    }
    void simulatorRefusesABadPort() {
        QFETCH(QString, value);
        QProcess sim;
        sim.start(QStringLiteral(KXPZ_SIM_PATH), {QStringLiteral("--tcp"), value});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 2);
        QCOMPARE(
            QString::fromLocal8Bit(sim.readAllStandardError()),
            QStringLiteral("kxpz-sim: bad value for --tcp: \"%1\"\nTry 'kxpz-sim --help' for more "
                           "information.\n")
                .arg(value));
    }

    void simulatorSaysWhenThePortIsTaken() {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        QProcess sim;
        sim.start(QStringLiteral(KXPZ_SIM_PATH),
                  {QStringLiteral("--tcp"), QString::number(holder.serverPort())});
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 1);
        QVERIFY2(sim.readAllStandardError().startsWith(
                     QStringLiteral("kxpz-sim: cannot listen on 127.0.0.1:%1: ")
                         .arg(holder.serverPort())
                         .toLocal8Bit()),
                 "no reason given");
    }
};

QTEST_GUILESS_MAIN(TestNetOptions)
#include "tst_netoptions.moc"
