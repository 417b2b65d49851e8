#pragma once
// The local port: a serial device (or a pseudo-terminal) over QSerialPort.

#include "CommTransport.h"
#include "LineSettings.h"

#include <QSerialPort>

class LocalComm : public CommTransport {
    Q_OBJECT
public:
    explicit LocalComm(QObject *parent = nullptr);
    ~LocalComm() override;

    // usb:serial=SERIAL and usb:VID:PID[:SERIAL]: an adapter by its identity (PortIdentity);
    // a path needs no scheme.
    static PortScheme IdentityScheme();
    static std::unique_ptr<CommTransport> Make() { return std::make_unique<LocalComm>(); }

    void SetSettings(const QByteArray &settings) override;
    void Output(const QByteArray &bytes) override;
    QByteArray Input() override;
    bool RaisesArrived() const override { return true; }
    QByteArray TakeArrived() override;
    qint16 InBufferCount() override;
    qint64 OutBufferCount() const override { return port.bytesToWrite(); }

private:
    bool deviceOpen() const override { return port.isOpen(); }
    void open() override;
    void close() override;
    void release() override;
    void drop() override;
    qint64 waiting() const override { return port.isOpen() ? port.bytesAvailable() : tail.size(); }
    void applyModemLine(bool rts, bool on) override;

    bool isPseudoTerminal() const;
    void applySettings(const LineSettings &line);
    void pollDriver();
    void onReadyRead();
    void onError(QSerialPort::SerialPortError error);
    bool hungUp() const;
    [[noreturn]] void fail(const QString &fallback);

    QSerialPort port;
    QByteArray tail; // what a lost port had read and not yet handed out
    LineSettings line = DefaultLine();
};
