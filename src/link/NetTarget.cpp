#include "NetTarget.h"

#include "Quoted.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {
const QString rawScheme = QStringLiteral("tcp://");
const QString telnetScheme = QStringLiteral("rfc2217://");
} // namespace

QString NetTarget::Name() const {
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QStringLiteral("[%1]:%2") : QStringLiteral("%1:%2")).arg(host).arg(port);
}

bool IsNetworkDevice(const QString &device) {
    // Any scheme: a URL of another kind (telnet://) is a malformed network port, never a path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    return scheme.match(device).hasMatch();
}

bool ParseNetTarget(const QString &device, NetTarget &target, QString &error) {
    const auto bad = [&](const QString &why) {
        error = QStringLiteral("malformed network port %1: %2").arg(Quoted(device), why);
        return false;
    };
    NetTarget t;
    QString rest;
    if (device.startsWith(rawScheme, Qt::CaseInsensitive)) {
        t.mode = NetTarget::Mode::Raw;
        rest = device.mid(rawScheme.size());
    } else if (device.startsWith(telnetScheme, Qt::CaseInsensitive)) {
        t.mode = NetTarget::Mode::Rfc2217;
        rest = device.mid(telnetScheme.size());
    } else {
        return bad(QStringLiteral("expected tcp://HOST:PORT or rfc2217://HOST:PORT"));
    }
    // HOST:PORT and nothing else: no user, path, query or fragment.
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9._-]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(rest);
    if (!m.hasMatch())
        return bad(QStringLiteral("expected HOST:PORT after the scheme, HOST a name, an IPv4 "
                                  "address or an IPv6 address in brackets"));
    if (!m.captured(1).isEmpty()) {
        QHostAddress address;
        if (!address.setAddress(m.captured(1)) ||
            address.protocol() != QAbstractSocket::IPv6Protocol)
            return bad(QStringLiteral("%1 is no IPv6 address").arg(Quoted(m.captured(1))));
        t.host = m.captured(1);
    } else {
        t.host = m.captured(2);
        if (t.host.startsWith(QLatin1Char('-')) || t.host.startsWith(QLatin1Char('.')) ||
            t.host.endsWith(QLatin1Char('-')) || t.host.contains(QLatin1String("..")))
            return bad(QStringLiteral("%1 is no host name").arg(Quoted(t.host)));
    }
    const int port = m.captured(3).toInt();
    if (port < 1 || port > 65535)
        return bad(QStringLiteral("the port number must be from 1 to 65535"));
    t.port = quint16(port);
    target = t;
    return true;
}
