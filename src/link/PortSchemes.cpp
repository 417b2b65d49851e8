#include "PortSchemes.h"

#include "LocalComm.h"
#include "NetComm.h"
#include "Quoted.h"
#include "Rfc2217Session.h"

#include <QStringList>

const QList<PortScheme> &PortSchemes() {
    // A new transport adds its scheme here.
    static const QList<PortScheme> schemes = {
        NetComm::Scheme(),
        Rfc2217Session::Scheme(),
        LocalComm::IdentityScheme(),
    };
    return schemes;
}

namespace {

bool IsUrlScheme(const PortScheme &scheme) {
    return scheme.prefix.endsWith(QLatin1String("://"));
}

PortAddress Parsed(const PortScheme &scheme, const QString &device) {
    PortAddress address;
    address.text = device;
    address.scheme = &scheme;
    scheme.parse(device, address);
    return address;
}

} // namespace

PortAddress ParsePortAddress(const QString &device) {
    const QList<PortScheme> &schemes = PortSchemes();
    for (const PortScheme &scheme : schemes)
        if (IsUrlScheme(scheme) && device.startsWith(scheme.prefix, Qt::CaseInsensitive))
            return Parsed(scheme, device);
    PortAddress address;
    address.text = device;
    if (IsNetworkDevice(device)) {
        QStringList forms;
        for (const PortScheme &scheme : schemes)
            if (IsUrlScheme(scheme))
                forms << scheme.form;
        address.kind = PortAddress::Kind::Network;
        address.error = QStringLiteral("malformed network port %1: expected %2")
                            .arg(Quoted(device), forms.join(QStringLiteral(" or ")));
        return address;
    }
    for (const PortScheme &scheme : schemes)
        if (!IsUrlScheme(scheme) && device.startsWith(scheme.prefix))
            return Parsed(scheme, device);
    address.path = device;
    return address;
}

TransportMaker TransportFor(const PortAddress &address) {
    return address.scheme ? address.scheme->make : &LocalComm::Make;
}
