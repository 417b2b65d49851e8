#include "MSComm.h"

#include "Failure.h"
#include "PortSchemes.h"

MSComm::MSComm(QObject *parent) : QObject(parent) {
    hold(TransportFor(PortAddress()));
}

MSComm::~MSComm() = default;

QString MSComm::DefaultDevice(qint16 number) {
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(number);
#else
    return QStringLiteral("/dev/ttyS%1").arg(number - 1);
#endif
}

void MSComm::SetDeviceMap(const QMap<qint16, QString> &map) {
    addresses.clear();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        addresses.insert(it.key(), ParsePortAddress(it.value()));
}

PortAddress MSComm::AddressFor(qint16 number) const {
    const auto it = addresses.constFind(number);
    return it != addresses.cend() ? *it : ParsePortAddress(DefaultDevice(number));
}

void MSComm::hold(TransportMaker maker) {
    std::unique_ptr<CommTransport> chosen = maker();
    made = maker;
    if (transport) {
        chosen->TakeProperties(*transport);
        // The transport given up may be the one whose event is being handled further up the
        // stack (an open from a nested event loop): it goes once that has returned.
        transport->disconnect(this);
        transport->setParent(this);
        transport.release()->deleteLater();
    }
    transport = std::move(chosen);
    connect(transport.get(), &CommTransport::OnComm, this, &MSComm::OnComm);
    connect(transport.get(), &CommTransport::Arrived, this, &MSComm::Arrived);
    connect(transport.get(), &CommTransport::DeviceLost, this, &MSComm::DeviceLost);
    connect(transport.get(), &CommTransport::LineEvent, this, &MSComm::LineEvent);
    connect(transport.get(), &CommTransport::LineErrors, this, &MSComm::LineErrors);
    connect(transport.get(), &CommTransport::Handed, this, &MSComm::Handed);
    connect(transport.get(), &CommTransport::HeldDropped, this, &MSComm::HeldDropped);
    connect(transport.get(), &CommTransport::Closed, this,
            [this] { emit Closed(DeviceFor(transport->CommPort())); });
}

void MSComm::SetPortOpen(bool open) {
    if (!open)
        return transport->SetPortOpen(false);
    if (transport->Opening())
        throw Failure(QStringLiteral("The port is still being opened"));
    if (transport->PortOpen())
        throw Failure(QStringLiteral("Port already open"));
    const PortAddress address = AddressFor(transport->CommPort());
    if (TransportFor(address) != made)
        hold(TransportFor(address));
    transport->SetAddress(address);
    transport->SetPortOpen(true);
    emit Opened(address.text, transport->Settings());
}
