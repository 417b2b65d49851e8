#pragma once
// The one place where a device string chooses the transport that carries it.

#include "CommTransport.h"

#include <QString>

#include <memory>

// "tcp://..." and "rfc2217://..." (well formed or not: the open says what is wrong) are network
// ports; anything else is a local device.
TransportKind TransportFor(const QString &device);
std::unique_ptr<CommTransport> MakeTransport(TransportKind kind);
