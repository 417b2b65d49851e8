#pragma once
// The serial port service over QSerialPort. OnComm is always raised from the event queue, never
// inside QSerialPort's own readyRead emission: QSerialPort does not announce bytes that arrive
// while a readyRead slot is still running, and the receive handler runs nested event loops.

#include "SerialService.h"
#include "SettingsString.h"

#include <QMap>
#include <QObject>
#include <QSerialPort>

#include <memory>

class NetComm;

class MSComm : public QObject, public SerialService {
    Q_OBJECT
public:
    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    // Port number -> device. Numbers without an entry use DefaultDevice. A device
    // "tcp://HOST:PORT" or "rfc2217://HOST:PORT" is a network port, carried by NetComm.
    void SetDeviceMap(const QMap<qint16, QString> &map) { devices = map; }
    QString DeviceFor(qint16 port) const;
    static QString DefaultDevice(qint16 port);

    void SetCommPort(qint16 port) override;
    qint16 CommPort() const override { return commPort; }
    void SetSettings(const QByteArray &settings) override;
    QByteArray Settings() const override;
    void SetRThreshold(qint16 count) override;
    qint16 RThreshold() const override { return rThreshold; }
    void SetRTSEnable(bool on) override;
    void SetDTREnable(bool on) override;
    void SetPortOpen(bool open) override;
    bool PortOpen() const override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    void SetInputLen(qint16 count) override;
    qint16 InputLen() const override { return inputLen; }
    qint16 InBufferCount() override;
    qint16 CommEvent() const override;

    // The line parameters currently applied to the device (for tests and diagnostics).
    const QSerialPort &Port() const { return port; }

    using LineSettings = modFunction::LineSettings;

signals:
    void OnComm();
    // The device went away while open; the port is closed. Raised once, from the event queue.
    void DeviceLost(const QString &description);
    // The port was opened or closed (also when its device went away), for the session record:
    // the device as the port number maps it, and the settings string in force.
    void Opened(const QString &device, const QByteArray &settings);
    void Closed(const QString &device);

private:
    void openNetwork(const QString &device);
    bool isPseudoTerminal() const;
    void applySettings(const LineSettings &line);
    void applyModemLine(bool rts, bool on);
    void pollDriver();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    void scheduleReceive();
    void deliverReceive();
    void postEvent(qint16 code);
    bool hungUp() const;
    void reportLoss();
    [[noreturn]] void fail(const QString &fallback);

    QSerialPort port;
    QMap<qint16, QString> devices;
    qint16 commPort = 1;
    QByteArray settings = "9600,n,8,1";
    LineSettings line{9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    qint16 rThreshold = 0;
    qint16 inputLen = 0;
    bool rts = false;
    bool dtr = false;
    qint16 commEvent = 0;
    bool receivePending = false;
    bool lossPending = false;
    quint32 generation = 0; // counts opens, so a stale loss report cannot close a new open

    // The network port's service, made at its first open, and whether the last open went there.
    std::unique_ptr<NetComm> net;
    bool onNet = false;
};
