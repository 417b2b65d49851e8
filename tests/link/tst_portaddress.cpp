// The device string parsed once into a port address: each scheme, well formed and not, with the
// exact texts of its errors, the transport it chooses, and an open that refuses a malformed one.

#include "Failure.h"
#include "LocalComm.h"
#include "MSComm.h"
#include "NetComm.h"
#include "PortSchemes.h"
#include "Rfc2217Session.h"

#include <QtTest>

namespace {

// What the address holds, in one line: the kind, its fields, and the transport chosen.
QString Summary(const PortAddress &a) {
    // TransportFor returns a pointer to a maker function, so comparing it with each Make names the
    // transport without building one. A maker that matches none prints "?", which no row expects,
    // so that row fails.
    const TransportMaker make = TransportFor(a);
    const QString transport = make == &NetComm::Make          ? QStringLiteral("tcp")
                              : make == &Rfc2217Session::Make ? QStringLiteral("rfc2217")
                              : make == &LocalComm::Make      ? QStringLiteral("local")
                                                              : QStringLiteral("?");
    switch (a.kind) {
    case PortAddress::Kind::Path:
        return QStringLiteral("path %1 %2").arg(a.path, transport);
    case PortAddress::Kind::Identity:
        // The IDs are padded to four hex digits, so 0x0403 prints as "0403". The brackets stay
        // when the serial number is empty, giving "usb 0403:6001 [] local". The two-string arg()
        // fills both places in one pass, so a "%" inside a serial number is not taken for a place
        // marker.
        return a.identity.byIds
                   ? QStringLiteral("usb %1:%2 [%3] %4")
                         .arg(a.identity.vendorId, 4, 16, QLatin1Char('0'))
                         .arg(a.identity.productId, 4, 16, QLatin1Char('0'))
                         .arg(a.identity.serialNumber, transport)
                   : QStringLiteral("usb serial [%1] %2").arg(a.identity.serialNumber, transport);
    case PortAddress::Kind::Network:
        return QStringLiteral("net %1 %2").arg(a.net.Name(), transport);
    }
    return QString();
}

// The expected wording is spelled out here, not taken from the parser, so a change to the message
// text fails the rows that use it.
const QString kNetForm = QStringLiteral(
    "expected HOST:PORT after the scheme, HOST a name, an IPv4 address or an IPv6 address in "
    "brackets");
const QString kIdentityForm =
    QStringLiteral("expected usb:serial=SERIAL or usb:VID:PID[:SERIAL] with VID and PID in hex, "
                   "as in usb:0403:6001");

} // namespace

class TestPortAddress : public QObject {
    Q_OBJECT
private slots:
    // Each row fills either the summary or the error and leaves the other empty; parse() picks its
    // checks by the error.
    void parse_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("summary"); // empty: malformed
        QTest::addColumn<QString>("error");
        QTest::newRow("path") << "/dev/ttyUSB0"
                              << "path /dev/ttyUSB0 local" << QString();
        QTest::newRow("windows name") << "COM3"
                                      << "path COM3 local" << QString();
        // The "://" alone does not make a network port: "./tcp" stands before it, so the text
        // stays a path.
        QTest::newRow("path holding a url") << "./tcp://x:1"
                                            << "path ./tcp://x:1 local" << QString();
        QTest::newRow("upper-case usb is a path") << "USB:0403:6001"
                                                  << "path USB:0403:6001 local" << QString();
        QTest::newRow("usb ids") << "usb:0403:6001"
                                 << "usb 0403:6001 [] local" << QString();
        // Only the first two colons after the scheme separate fields: 067b, 2303, and the rest,
        // "PL:01", is the serial number.
        QTest::newRow("usb ids and a serial with a colon")
            << "usb:067b:2303:PL:01"
            << "usb 067b:2303 [PL:01] local" << QString();
        QTest::newRow("usb serial") << "usb:serial=A10K3Z"
                                    << "usb serial [A10K3Z] local" << QString();
        QTest::newRow("usb without pid")
            << "usb:0403" << QString() << "bad port identity \"usb:0403\": " + kIdentityForm;
        QTest::newRow("usb empty serial")
            << "usb:serial=" << QString() << "bad port identity \"usb:serial=\": " + kIdentityForm;
        QTest::newRow("tcp") << "tcp://127.0.0.1:7000"
                             << "net 127.0.0.1:7000 tcp" << QString();
        QTest::newRow("tcp in capitals") << "TCP://unit-3.lab:4001"
                                         << "net unit-3.lab:4001 tcp" << QString();
        // The brackets keep the colons of the IPv6 address apart from the one before the port;
        // Name() prints them again.
        QTest::newRow("rfc2217 ipv6") << "rfc2217://[::1]:2217"
                                      << "net [::1]:2217 rfc2217" << QString();
        QTest::newRow("tcp without port")
            << "tcp://127.0.0.1" << QString()
            << "malformed network port \"tcp://127.0.0.1\": " + kNetForm;
        QTest::newRow("rfc2217 port out of range")
            << "rfc2217://127.0.0.1:70000" << QString()
            << "malformed network port \"rfc2217://127.0.0.1:70000\": the port number must be "
               "from 1 to 65535";
        QTest::newRow("bad host name")
            << "tcp://-unit:7000" << QString()
            << "malformed network port \"tcp://-unit:7000\": \"-unit\" is no host name";
        // "::" may stand only once in an IPv6 address. The message quotes the host without its
        // brackets.
        QTest::newRow("bad ipv6")
            << "rfc2217://[1::2::3]:4001" << QString()
            << "malformed network port \"rfc2217://[1::2::3]:4001\": \"1::2::3\" is no IPv6 "
               "address";
        // An unknown scheme is an error and does not fall back to a device path.
        QTest::newRow("scheme not registered")
            << "telnet://unit:23" << QString()
            << "malformed network port \"telnet://unit:23\": expected tcp://HOST:PORT or "
               "rfc2217://HOST:PORT";
        // A URL before an identity: usb:// names no adapter.
        QTest::newRow("usb url")
            << "usb://0403:6001" << QString()
            << "malformed network port \"usb://0403:6001\": expected tcp://HOST:PORT or "
               "rfc2217://HOST:PORT";
    }
    void parse() {
        QFETCH(QString, device);
        QFETCH(QString, summary);
        QFETCH(QString, error);
        // The original text must survive parsing even when it is malformed, and Valid() must agree
        // with the error being empty.
        const PortAddress address = ParsePortAddress(device);
        QCOMPARE(address.text, device);
        QCOMPARE(address.error, error);
        QCOMPARE(address.Valid(), error.isEmpty());
        // The summary is compared for well-formed addresses only; a malformed row gives none to
        // compare.
        if (error.isEmpty())
            QCOMPARE(Summary(address), summary);
    }

    // The open takes the address parsed when the map was set: a malformed one is refused with
    // its own text, whichever scheme it was meant for, and the port stays closed.
    void openRefusesMalformed_data() {
        QTest::addColumn<QString>("device");
        QTest::newRow("tcp") << "tcp://127.0.0.1";
        QTest::newRow("rfc2217") << "rfc2217://[unit]:2217";
        QTest::newRow("scheme not registered") << "telnet://unit:23";
        QTest::newRow("usb") << "usb:0403";
    }
    void openRefusesMalformed() {
        QFETCH(QString, device);
        // SetCommPort is not called, so the test relies on a new MSComm starting at port 1, the
        // only number mapped.
        MSComm comm;
        // Setting a malformed device must not throw: this call is outside the try block, and the
        // refusal is expected at the open.
        comm.SetDeviceMap({{1, device}});
        QCOMPARE(comm.DeviceFor(1), device);
        QString refused;
        try {
            comm.SetPortOpen(true);
        } catch (const Failure &f) {
            refused = f.description;
        }
        QCOMPARE(refused, ParsePortAddress(device).error);
        // Without this check the comparison above would also pass if the parser accepted the
        // device and the open succeeded, as both texts would be empty.
        QVERIFY(!refused.isEmpty());
        QVERIFY(!comm.PortOpen());
    }
};

QTEST_GUILESS_MAIN(TestPortAddress)
#include "tst_portaddress.moc"
