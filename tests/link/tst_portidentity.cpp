// Ports named by identity (usb:serial=..., usb:VID:PID[:SERIAL]): the parse, the matching
// against a table of port descriptions, and a real lookup among this machine's ports.

#include "Failure.h"
#include "MSComm.h"
#include "PortIdentity.h"

#include <QtTest>

namespace {

PortListing Usb(const char *device, quint16 vid, quint16 pid, const char *serial) {
    PortListing p;
    p.device = QString::fromLatin1(device);
    p.hasUsbIds = true;
    p.vendorId = vid;
    p.productId = pid;
    p.serialNumber = QString::fromLatin1(serial);
    return p;
}

// Two FTDI adapters, a CP210x without a serial number, a Prolific whose serial number holds a
// colon, and a built-in port.
QList<PortListing> Bench() {
    PortListing builtIn;
    builtIn.device = "/dev/ttyS0";
    return {builtIn, Usb("/dev/ttyUSB0", 0x0403, 0x6001, "A10K3Z"),
            Usb("/dev/ttyUSB1", 0x0403, 0x6001, "B20Q7Y"), Usb("/dev/ttyUSB2", 0x10c4, 0xea60, ""),
            Usb("/dev/ttyUSB3", 0x067b, 0x2303, "PL:01")};
}

const QString kAll = QStringLiteral(
    "the ports: /dev/ttyS0 (no USB identity), /dev/ttyUSB0 usb:0403:6001:A10K3Z, /dev/ttyUSB1 "
    "usb:0403:6001:B20Q7Y, /dev/ttyUSB2 usb:10c4:ea60, /dev/ttyUSB3 usb:067b:2303:PL:01");

} // namespace

Q_DECLARE_METATYPE(PortListing)

class TestPortIdentity : public QObject {
    Q_OBJECT
private slots:
    void malformed_data() {
        QTest::addColumn<QString>("text");
        for (const char *text :
             {"usb:", "usb:serial=", "usb:0403", "usb:0403:", "usb:0403:6001:", "usb:12345:6001",
              "usb:04g3:6001", "usb:0403:6001x", "usb:-403:6001", "usb:serial"})
            QTest::newRow(text) << QString::fromLatin1(text);
    }
    void malformed() {
        QFETCH(QString, text);
        PortIdentity identity;
        QString error;
        QVERIFY(!ParsePortIdentity(text, identity, error));
        QCOMPARE(error, QStringLiteral("bad port identity \"%1\": expected usb:serial=SERIAL or "
                                       "usb:VID:PID[:SERIAL] with VID and PID in hex, as in "
                                       "usb:0403:6001")
                            .arg(text));
    }

    void resolve_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("device"); // empty: no single match
        QTest::addColumn<QString>("error");
        QTest::newRow("serial") << "usb:serial=B20Q7Y"
                                << "/dev/ttyUSB1" << QString();
        QTest::newRow("serial with a colon") << "usb:serial=PL:01"
                                             << "/dev/ttyUSB3" << QString();
        QTest::newRow("ids and serial") << "usb:0403:6001:A10K3Z"
                                        << "/dev/ttyUSB0" << QString();
        QTest::newRow("ids, upper-case hex") << "usb:10C4:EA60"
                                             << "/dev/ttyUSB2" << QString();
        QTest::newRow("ids, short hex") << "usb:67b:2303"
                                        << "/dev/ttyUSB3" << QString();
        QTest::newRow("serial of a colon form") << "usb:067b:2303:PL:01"
                                                << "/dev/ttyUSB3" << QString();
        QTest::newRow("serial is case-sensitive")
            << "usb:serial=a10k3z" << QString()
            << "usb:serial=a10k3z: no serial port has this identity (" + kAll + ")";
        QTest::newRow("serial of another adapter")
            << "usb:10c4:ea60:A10K3Z" << QString()
            << "usb:10c4:ea60:A10K3Z: no serial port has this identity (" + kAll + ")";
        QTest::newRow("two adapters alike")
            << "usb:0403:6001" << QString()
            << "usb:0403:6001: 2 serial ports have this identity, /dev/ttyUSB0, /dev/ttyUSB1; "
               "name one by its serial number (" +
                   kAll + ")";
    }
    void resolve() {
        QFETCH(QString, asked);
        QFETCH(QString, device);
        QFETCH(QString, error);
        QString found, why;
        QCOMPARE(ResolvePortIdentity(asked, Bench(), found, why), !device.isEmpty());
        QCOMPARE(found, device);
        QCOMPARE(why, error);
    }

    // An adapter unplugged and plugged in again: the run pins the identity to the adapter first
    // found (PinnedIdentity) and looks that up among the ports there are on its return.
    void backUnderAnotherName_data() {
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QList<PortListing>>("before");
        QTest::addColumn<QList<PortListing>>("after");
        QTest::addColumn<QString>("pinned");
        QTest::addColumn<QString>("device"); // empty: not back
        const PortListing a0 = Usb("/dev/ttyUSB0", 0x0403, 0x6001, "A10K3Z");
        const PortListing a1 = Usb("/dev/ttyUSB1", 0x0403, 0x6001, "A10K3Z");
        const PortListing b0 = Usb("/dev/ttyUSB0", 0x0403, 0x6001, "B20Q7Y");
        const PortListing c0 = Usb("/dev/ttyUSB0", 0x10c4, 0xea60, "");
        const PortListing c2 = Usb("/dev/ttyUSB2", 0x10c4, 0xea60, "");
        using L = QList<PortListing>;
        QTest::newRow("same name") << "usb:0403:6001" << L{a0} << L{a0} << "usb:0403:6001:A10K3Z"
                                   << "/dev/ttyUSB0";
        QTest::newRow("another name") << "usb:0403:6001" << L{a0} << L{a1} << "usb:0403:6001:A10K3Z"
                                      << "/dev/ttyUSB1";
        // Another adapter of the kind took the old name meanwhile: the run's own is found.
        QTest::newRow("another of its kind took its name")
            << "usb:0403:6001" << L{a0} << L{b0, a1} << "usb:0403:6001:A10K3Z"
            << "/dev/ttyUSB1";
        QTest::newRow("only another of its kind")
            << "usb:0403:6001" << L{a0} << L{b0} << "usb:0403:6001:A10K3Z" << QString();
        QTest::newRow("by serial number")
            << "usb:serial=A10K3Z" << L{a0} << L{b0, a1} << "usb:serial=A10K3Z"
            << "/dev/ttyUSB1";
        // Without a serial number one adapter of the kind is all that can be told apart.
        QTest::newRow("no serial number") << "usb:10c4:ea60" << L{c0} << L{c2} << "usb:10c4:ea60"
                                          << "/dev/ttyUSB2";
        QTest::newRow("gone") << "usb:0403:6001" << L{a0} << L{} << "usb:0403:6001:A10K3Z"
                              << QString();
    }
    void backUnderAnotherName() {
        QFETCH(QString, asked);
        QFETCH(QList<PortListing>, before);
        QFETCH(QList<PortListing>, after);
        QFETCH(QString, pinned);
        QFETCH(QString, device);
        QCOMPARE(PinnedIdentity(asked, before), pinned);
        QString found, why;
        QCOMPARE(ResolvePortIdentity(PinnedIdentity(asked, before), after, found, why),
                 !device.isEmpty());
        QCOMPARE(found, device);
    }

    // The product ID counts as much as the vendor's: usb:0403:6015 is the FT-X adapter alone,
    // not the FT232R of the same vendor beside it.
    void productIdPicksItsPortAlone() {
        const QList<PortListing> ports{Usb("/dev/ttyUSB0", 0x0403, 0x6001, "A10K3Z"),
                                       Usb("/dev/ttyUSB1", 0x0403, 0x6015, "DN04XQ")};
        QString found, why;
        QVERIFY2(ResolvePortIdentity("usb:0403:6015", ports, found, why), qPrintable(why));
        QCOMPARE(found, QStringLiteral("/dev/ttyUSB1"));
        QCOMPARE(why, QString());
    }

    void noPortsAtAll() {
        QString found, why;
        QVERIFY(!ResolvePortIdentity("usb:serial=X1", {}, found, why));
        QCOMPARE(why, QStringLiteral("usb:serial=X1: no serial port has this identity (no serial "
                                     "ports found)"));
    }

    void identityIsWhatPortTakes() {
        for (const PortListing &port : Bench()) {
            const QString identity = IdentityOf(port);
            if (port.device == QLatin1String("/dev/ttyS0")) {
                QCOMPARE(identity, QString());
                continue;
            }
            PortIdentity parsed;
            QString error;
            QVERIFY2(ParsePortIdentity(identity, parsed, error), qPrintable(error));
            QVERIFY(Matches(parsed, port));
        }
    }

    // Whatever ports this machine has: each with an identity of its own resolves to itself, and
    // an identity that none has fails on open naming every one of them, with nothing opened.
    void realLookup() {
        const QList<PortListing> ports = ListPorts();
        for (const PortListing &port : ports) {
            const QString identity = IdentityOf(port);
            int alike = 0;
            for (const PortListing &other : ports)
                alike += IdentityOf(other) == identity;
            if (identity.isEmpty() || alike > 1)
                continue;
            QString found, why;
            QVERIFY2(ResolvePortIdentity(identity, ports, found, why), qPrintable(why));
            QCOMPARE(found, port.device);
        }
        const QString asked = QStringLiteral("usb:serial=kxpz-no-such-adapter");
        MSComm comm;
        comm.SetDeviceMap({{1, asked}});
        comm.SetCommPort(1);
        QString failure;
        try {
            comm.SetPortOpen(true);
        } catch (const std::exception &e) {
            failure = DescribeFailure(e);
        }
        QVERIFY(!comm.PortOpen());
        QVERIFY2(failure.startsWith(asked + ": no serial port has this identity ("),
                 qPrintable(failure));
        for (const PortListing &port : ports)
            QVERIFY2(failure.contains(port.device), qPrintable(failure));
        if (ports.isEmpty())
            QVERIFY(failure.endsWith("(no serial ports found)"));
    }
};

QTEST_GUILESS_MAIN(TestPortIdentity)
#include "tst_portidentity.moc"
