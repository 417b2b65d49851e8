#pragma once
// A device string parsed once into the port it names: a local device's path, a USB adapter's
// identity, or a network server's host and port; and what a transport registers to take a
// scheme (PortSchemes.h holds the list and the parse).

#include "NetTarget.h"
#include "PortIdentity.h"

#include <QList>
#include <QString>

#include <memory>

class CommTransport;
struct PortScheme;

struct PortAddress {
    // What the fields below hold: the path, the identity, or the network target.
    enum class Kind { Path, Identity, Network };
    Kind kind = Kind::Path;
    QString text;                       // the device string as given
    const PortScheme *scheme = nullptr; // the scheme that took it; null for a path
    QString path;
    PortIdentity identity;
    NetTarget net;
    // Why the string names no port, worded for the operator; empty when it does.
    QString error;

    bool Valid() const { return error.isEmpty(); }
};

using TransportMaker = std::unique_ptr<CommTransport> (*)();

struct PortScheme {
    // What the device string begins with. One that ends in "://" is a URL scheme, matched
    // whatever its case; any other prefix is matched as written.
    QString prefix;
    // The form that an error names for a malformed URL ("tcp://HOST:PORT").
    QString form;
    // Fills address's kind and its fields from the whole device string; false with the reason
    // in address.error.
    bool (*parse)(const QString &device, PortAddress &address);
    TransportMaker make;
};
