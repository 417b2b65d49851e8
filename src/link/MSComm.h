#pragma once
// The serial port service over QSerialPort. OnComm is always raised from the event queue, never
// inside QSerialPort's own readyRead emission: QSerialPort does not announce bytes that arrive
// while a readyRead slot is still running, and the receive handler runs nested event loops.

#include "SerialService.h"

#include <QMap>
#include <QObject>
#include <QSerialPort>

class MSComm : public QObject, public SerialService {
    Q_OBJECT
public:
    explicit MSComm(QObject *parent = nullptr);
    ~MSComm() override;

    // Port number -> device. Numbers without an entry use DefaultDevice.
    void SetDeviceMap(const QMap<qint16, QString> &map) { devices = map; }
    QString DeviceFor(qint16 port) const;
    static QString DefaultDevice(qint16 port);

    void SetCommPort(qint16 port) override;
    qint16 CommPort() const override { return commPort; }
    void SetSettings(const QByteArray &settings) override;
    QByteArray Settings() const override { return settings; }
    void SetRThreshold(qint16 count) override;
    qint16 RThreshold() const override { return rThreshold; }
    void SetRTSEnable(bool on) override;
    void SetDTREnable(bool on) override;
    void SetPortOpen(bool open) override;
    bool PortOpen() const override { return port.isOpen(); }
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    void SetInputLen(qint16 count) override { inputLen = qMax<qint16>(count, 0); }
    qint16 InputLen() const override { return inputLen; }
    qint16 InBufferCount() override;
    qint16 CommEvent() const override { return commEvent; }

    // The line parameters currently applied to the device (for tests and diagnostics).
    const QSerialPort &Port() const { return port; }

signals:
    void OnComm();
    // The device went away while open; the port is closed. Raised once, from the event queue.
    void DeviceLost(const QString &description);

private:
    struct LineSettings {
        qint32 baud;
        QSerialPort::Parity parity;
        QSerialPort::DataBits dataBits;
        QSerialPort::StopBits stopBits;
    };
    static LineSettings parseSettings(const QByteArray &settings);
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
};
