#include "PortList.h"

#include "PortIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <algorithm>

QStringList StableNames(const QString &device, const QString &folder) {
    const QString target = QFileInfo(device).canonicalFilePath();
    QStringList names;
    if (target.isEmpty())
        return names;
    const QFileInfoList links =
        QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &link : links) {
        if (link.isSymLink() && link.canonicalFilePath() == target)
            names << link.absoluteFilePath();
    }
    return names;
}

QList<PortListing> ListPorts() {
    QList<PortListing> ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortListing port;
        port.device = info.systemLocation();
        port.description = info.description();
        port.manufacturer = info.manufacturer();
        port.serialNumber = info.serialNumber();
        port.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        port.vendorId = info.vendorIdentifier();
        port.productId = info.productIdentifier();
        port.byId = StableNames(port.device);
        ports << port;
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortListing &a, const PortListing &b) { return a.device < b.device; });
    return ports;
}

QString PortListText(const QList<PortListing> &ports) {
    if (ports.isEmpty())
        return QStringLiteral("No serial ports found.\n");
    const auto hex = [](quint16 id) {
        return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
    };
    QString text;
    for (const PortListing &port : ports) {
        text += port.device + '\n';
        const auto detail = [&](const char *label, const QString &value) {
            if (!value.isEmpty())
                text += QStringLiteral("    %1: %2\n").arg(QLatin1String(label), value);
        };
        detail("description", port.description);
        detail("manufacturer", port.manufacturer);
        detail("serial number", port.serialNumber);
        if (port.hasUsbIds)
            detail("USB vendor:product", hex(port.vendorId) + ':' + hex(port.productId));
        // What --port and --comm N= take to find this port wherever it is plugged in.
        detail("identity", IdentityOf(port));
        for (const QString &name : port.byId)
            detail("stable name", name);
    }
    return text;
}
