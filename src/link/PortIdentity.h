#pragma once
// A port named by what the adapter is rather than by where the system put it: usb:serial=SERIAL
// or usb:VID:PID[:SERIAL] (hexadecimal IDs), resolved against the port list when it opens, so
// that a unit on a USB adapter is found whatever order the adapters were plugged in.

#include "PortList.h"

#include <QString>

struct PortIdentity {
    bool byIds = false; // usb:VID:PID[...]; else usb:serial=SERIAL
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serialNumber; // empty with byIds: any serial number
};

// Whether the device string names a port by identity (it starts with "usb:").
bool IsPortIdentity(const QString &device);

// Parses an identity; false with the reason, naming the text, in error.
bool ParsePortIdentity(const QString &text, PortIdentity &identity, QString &error);

// The identity of a listed port in the form that --port takes (usb:VID:PID or
// usb:VID:PID:SERIAL, IDs in four lower-case hex digits); empty for a port without USB IDs.
QString IdentityOf(const PortListing &port);

bool Matches(const PortIdentity &identity, const PortListing &port);

// The identity of the one port in ports that text names, its serial number included when it has
// one: an adapter unplugged and back is then found as that very one, under whatever device
// name it gets, even with another of its kind plugged in meanwhile. text itself when it names
// no one port or the port has no serial number.
QString PinnedIdentity(const QString &text, const QList<PortListing> &ports);

// The device of the one port in ports that text names. None or several: false, and error names
// what was asked, what matched and every port there is with its identity.
bool ResolvePortIdentity(const QString &text, const QList<PortListing> &ports, QString &device,
                         QString &error);
// The same for an identity already parsed from text.
bool ResolvePortIdentity(const PortIdentity &identity, const QString &text,
                         const QList<PortListing> &ports, QString &device, QString &error);
