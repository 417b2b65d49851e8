// The port list of --list-ports: the stable names that link to a device, and the text.

#include "PortList.h"
#include "PtyPair.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestPortList : public QObject {
    Q_OBJECT
private slots:
    void stableNamesLinkToTheDevice() {
        PtyPair pty;
        PtyPair other;
        QTemporaryDir dir;
        QVERIFY(QFile::link(pty.slavePath(), dir.filePath("usb-Maker_Adapter_A1-if00-port0")));
        QVERIFY(QFile::link(pty.slavePath(), dir.filePath("another-name")));
        QVERIFY(QFile::link(other.slavePath(), dir.filePath("usb-Other-if00")));
        QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("dangling")));
        QCOMPARE(StableNames(pty.slavePath(), dir.path()),
                 (QStringList{dir.filePath("another-name"),
                              dir.filePath("usb-Maker_Adapter_A1-if00-port0")}));
        // A link to the device is the device too.
        QVERIFY(QFile::link(pty.slavePath(), dir.filePath("ttyUnit")));
        QCOMPARE(StableNames(dir.filePath("ttyUnit"), dir.path()).size(), 3);
        QCOMPARE(StableNames(pty.slavePath(), dir.filePath("no-such-folder")), QStringList());
        QCOMPARE(StableNames(dir.filePath("missing"), dir.path()), QStringList());
    }

    void text() {
        PortListing usb;
        usb.device = "/dev/ttyUSB0";
        usb.description = "FT232R USB UART";
        usb.manufacturer = "FTDI";
        usb.serialNumber = "A10K3Z";
        usb.hasUsbIds = true;
        usb.vendorId = 0x0403;
        usb.productId = 0x6001;
        usb.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0"};
        PortListing plain;
        plain.device = "/dev/ttyS0";
        QCOMPARE(PortListText({plain, usb}),
                 QStringLiteral("/dev/ttyS0\n"
                                "/dev/ttyUSB0\n"
                                "    description: FT232R USB UART\n"
                                "    manufacturer: FTDI\n"
                                "    serial number: A10K3Z\n"
                                "    USB vendor:product: 0403:6001\n"
                                "    identity: usb:0403:6001:A10K3Z\n"
                                "    stable name: "
                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0\n"));
        QCOMPARE(PortListText({}), QStringLiteral("No serial ports found.\n"));
    }
};

QTEST_GUILESS_MAIN(TestPortList)
#include "tst_portlist.moc"
