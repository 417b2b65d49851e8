#pragma once
// The serial port service that the engine holds as MSComm1. Which transport carries the port
// (the local device, or a network port for "tcp://HOST:PORT" and "rfc2217://HOST:PORT") is
// chosen at each open by the scheme of the device that the port number maps to (PortAddress);
// every operation goes to the transport held.

#include "CommTransport.h"

#include <QMap>
#include <QObject>
#include <QSerialPort>

#include <memory>

class MSComm : public QObject, public SerialService {
    Q_OBJECT
public:
    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    // Port number -> device, each parsed here once. Numbers without an entry use DefaultDevice.
    void SetDeviceMap(const QMap<qint16, QString> &map);
    QString DeviceFor(qint16 port) const { return AddressFor(port).text; }
    PortAddress AddressFor(qint16 port) const;
    static QString DefaultDevice(qint16 port);

    void SetCommPort(qint16 port) override { transport->SetCommPort(port); }
    qint16 CommPort() const override { return transport->CommPort(); }
    void SetSettings(const QByteArray &settings) override { transport->SetSettings(settings); }
    QByteArray Settings() const override { return transport->Settings(); }
    void SetRThreshold(qint16 count) override { transport->SetRThreshold(count); }
    qint16 RThreshold() const override { return transport->RThreshold(); }
    void SetRTSEnable(bool on) override { transport->SetRTSEnable(on); }
    void SetDTREnable(bool on) override { transport->SetDTREnable(on); }
    void SetPortOpen(bool open) override;
    bool PortOpen() const override { return transport->PortOpen(); }
    void Output(const QByteArray &bytes) override { transport->Output(bytes); }
    QByteArray Input() override { return transport->Input(); }
    // The tap's direct path (CommTransport::RaisesArrived, TakeArrived, Arrived); the engine
    // uses OnComm and Input alone.
    bool RaisesArrived() const { return transport->RaisesArrived(); }
    QByteArray TakeArrived() { return transport->TakeArrived(); }
    // A network server's flow control (CommTransport::LineHeld, DropHeld, Handed, HeldDropped).
    bool LineHeld() const { return transport->LineHeld(); }
    void DropHeld() { transport->DropHeld(); }
    void SetInputLen(qint16 count) override { transport->SetInputLen(count); }
    qint16 InputLen() const override { return transport->InputLen(); }
    qint16 InBufferCount() override { return transport->InBufferCount(); }
    qint64 OutBufferCount() const override { return transport->OutBufferCount(); }
    qint16 CommEvent() const override { return transport->CommEvent(); }

signals:
    void OnComm();
    void Arrived();
    // The device went away while open; the port is closed. Raised once, from the event queue.
    void DeviceLost(const QString &description);
    // The port was opened or closed (also when its device went away), for the session record:
    // the device as the port number maps it, and the settings string in force.
    void Opened(const QString &device, const QByteArray &settings);
    void Closed(const QString &device);
    // Something the line reported on its own (a framing error, a dropped carrier), worded for
    // the monitor and the record.
    void LineEvent(const QString &text);
    void LineErrors(quint8 errors);
    void Handed();
    void HeldDropped();

private:
    void hold(TransportMaker maker);

    QMap<qint16, PortAddress> addresses;
    std::unique_ptr<CommTransport> transport;
    TransportMaker made = nullptr; // what made the transport held
};
