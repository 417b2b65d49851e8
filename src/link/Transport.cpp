#include "Transport.h"

#include "LocalComm.h"
#include "NetComm.h"
#include "NetTarget.h"

TransportKind TransportFor(const QString &device) {
    return IsNetworkDevice(device) ? TransportKind::Network : TransportKind::Local;
}

std::unique_ptr<CommTransport> MakeTransport(TransportKind kind) {
    switch (kind) {
    case TransportKind::Network:
        return std::make_unique<NetComm>();
    case TransportKind::Local:
        break;
    }
    return std::make_unique<LocalComm>();
}
