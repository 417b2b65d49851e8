// MSComm's side of a network port: the one place where a device string chooses the transport.
// Everything else of MSComm hands its calls to NetComm while the last open went there.

#include "MSComm.h"
#include "NetComm.h"

void MSComm::openNetwork(const QString &device) {
    if (!net) {
        net = std::make_unique<NetComm>();
        connect(net.get(), &NetComm::OnComm, this, &MSComm::OnComm);
        connect(net.get(), &NetComm::DeviceLost, this, &MSComm::DeviceLost);
        connect(net.get(), &NetComm::Closed, this, [this] { emit Closed(DeviceFor(commPort)); });
    }
    net->SetDevice(device);
    net->SetCommPort(commPort);
    net->SetSettings(settings);
    net->SetRThreshold(rThreshold);
    net->SetInputLen(inputLen);
    onNet = true; // from here MSComm answers with the network port's state
    net->SetPortOpen(true);
    emit Opened(device, net->Settings());
}

bool MSComm::PortOpen() const {
    return onNet ? net->PortOpen() : port.isOpen();
}

qint16 MSComm::CommEvent() const {
    return onNet ? net->CommEvent() : commEvent;
}

QByteArray MSComm::Settings() const {
    return onNet && net->PortOpen() ? net->Settings() : settings;
}

void MSComm::SetInputLen(qint16 count) {
    inputLen = qMax<qint16>(count, 0);
    if (net)
        net->SetInputLen(inputLen);
}
