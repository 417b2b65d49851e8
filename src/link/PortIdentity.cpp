#include "PortIdentity.h"

#include "Quoted.h"

#include <QRegularExpression>

namespace {

bool TakeHexId(const QString &text, quint16 &out) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{1,4}$"));
    if (!hex.match(text).hasMatch())
        return false;
    out = quint16(text.toUInt(nullptr, 16));
    return true;
}

QString Listed(const PortListing &port) {
    const QString identity = IdentityOf(port);
    // What the system reports of an adapter is quoted as any text from outside.
    const QString device = Quoted(port.device, false);
    return identity.isEmpty() ? QStringLiteral("%1 (no USB identity)").arg(device)
                              : QStringLiteral("%1 %2").arg(device, Quoted(identity, false));
}

QString AllPorts(const QList<PortListing> &ports) {
    if (ports.isEmpty())
        return QStringLiteral("no serial ports found");
    QStringList listed;
    for (const PortListing &port : ports)
        listed << Listed(port);
    return QStringLiteral("the ports: ") + listed.join(QStringLiteral(", "));
}

} // namespace

bool IsPortIdentity(const QString &device) {
    return device.startsWith(QLatin1String("usb:"));
}

bool ParsePortIdentity(const QString &text, PortIdentity &identity, QString &error) {
    const QString rest = text.mid(4);
    identity = PortIdentity();
    if (IsPortIdentity(text) && rest.startsWith(QLatin1String("serial="))) {
        identity.serialNumber = rest.mid(7);
        if (!identity.serialNumber.isEmpty())
            return true;
    } else if (IsPortIdentity(text)) {
        // The serial number is all after the third colon: it may hold colons itself.
        const QStringList ids = rest.section(u':', 0, 1).split(u':');
        identity.byIds = true;
        identity.serialNumber = rest.section(u':', 2);
        const bool serialGiven = rest.count(u':') >= 2;
        if (ids.size() == 2 && TakeHexId(ids[0], identity.vendorId) &&
            TakeHexId(ids[1], identity.productId) &&
            (!serialGiven || !identity.serialNumber.isEmpty()))
            return true;
    }
    error = QStringLiteral("bad port identity %1: expected usb:serial=SERIAL or "
                           "usb:VID:PID[:SERIAL] with VID and PID in hex, as in usb:0403:6001")
                .arg(Quoted(text));
    return false;
}

QString IdentityOf(const PortListing &port) {
    if (!port.hasUsbIds)
        return QString();
    QString identity = QStringLiteral("usb:%1:%2")
                           .arg(port.vendorId, 4, 16, QLatin1Char('0'))
                           .arg(port.productId, 4, 16, QLatin1Char('0'));
    if (!port.serialNumber.isEmpty())
        identity += u':' + port.serialNumber;
    return identity;
}

bool Matches(const PortIdentity &identity, const PortListing &port) {
    if (!identity.byIds)
        return port.serialNumber == identity.serialNumber;
    return port.hasUsbIds && port.vendorId == identity.vendorId &&
           port.productId == identity.productId &&
           (identity.serialNumber.isEmpty() || port.serialNumber == identity.serialNumber);
}

bool ResolvePortIdentity(const QString &text, const QList<PortListing> &ports, QString &device,
                         QString &error) {
    PortIdentity identity;
    return ParsePortIdentity(text, identity, error) &&
           ResolvePortIdentity(identity, text, ports, device, error);
}

bool ResolvePortIdentity(const PortIdentity &identity, const QString &text,
                         const QList<PortListing> &ports, QString &device, QString &error) {
    QList<PortListing> found;
    for (const PortListing &port : ports)
        if (Matches(identity, port))
            found << port;
    if (found.size() == 1) {
        device = found.first().device;
        return true;
    }
    if (found.isEmpty()) {
        error = QStringLiteral("%1: no serial port has this identity (%2)")
                    .arg(Quoted(text, false), AllPorts(ports));
    } else {
        QStringList matched;
        for (const PortListing &port : found)
            matched << port.device;
        error = QStringLiteral("%1: %2 serial ports have this identity, %3; name one by its "
                               "serial number (%4)")
                    .arg(Quoted(text, false))
                    .arg(found.size())
                    .arg(matched.join(QStringLiteral(", ")), AllPorts(ports));
    }
    return false;
}

QString PinnedIdentity(const QString &text, const QList<PortListing> &ports) {
    PortIdentity identity;
    QString device, error;
    // usb:serial=SERIAL names one adapter already.
    if (!ParsePortIdentity(text, identity, error) || !identity.byIds ||
        !ResolvePortIdentity(text, ports, device, error))
        return text;
    for (const PortListing &port : ports)
        if (port.device == device && !port.serialNumber.isEmpty() && port.hasUsbIds)
            return IdentityOf(port);
    return text;
}
