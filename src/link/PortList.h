#pragma once
// The serial ports that the system reports, for --list-ports: what to pass as a device.

#include <QList>
#include <QString>
#include <QStringList>

struct PortListing {
    QString device; // the path to open, e.g. /dev/ttyUSB0
    QString description;
    QString manufacturer;
    QString serialNumber;
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    QStringList byId; // stable names that link to the device, e.g. /dev/serial/by-id/usb-...
};

// The stable names in folder (the links in it that resolve to device), sorted.
QStringList StableNames(const QString &device,
                        const QString &folder = QStringLiteral("/dev/serial/by-id"));

// The ports QSerialPortInfo reports, sorted by device path.
QList<PortListing> ListPorts();

// One block per port: the device on the first line, then the known details indented, one per
// line; "No serial ports found." when there is none.
QString PortListText(const QList<PortListing> &ports);
