#pragma once
// The schemes that a device string may begin with, registered in one list, each with the
// transport that opens it; what no scheme takes is a local device's path.

#include "PortAddress.h"

// Every scheme there is, in the order they are tried: the one registration list.
const QList<PortScheme> &PortSchemes();

// The device string as a port address. A string that begins with a URL scheme is a network
// port, well formed or not: one of a scheme that is not registered (telnet://) is refused as
// malformed rather than opened as a path.
PortAddress ParsePortAddress(const QString &device);

// The transport that opens address (the local device's for a path).
TransportMaker TransportFor(const PortAddress &address);
