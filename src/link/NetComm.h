#pragma once
// The serial port service for a unit behind a serial device server, over QTcpSocket: raw TCP
// ("tcp://") or Telnet with the COM port option ("rfc2217://", see TelnetLink). It behaves as
// MSComm does over a local port: OnComm comes from the event queue, a lost connection closes
// the port once and reports it once. Opening and confirming settings wait with the event loop
// running, never longer than the timeout; nothing reconnects on its own.

#include "NetTarget.h"
#include "SerialService.h"
#include "TelnetLink.h"

#include <QObject>
#include <QTcpSocket>

#include <functional>

class NetComm : public QObject, public SerialService {
    Q_OBJECT
public:
    explicit NetComm(QObject *parent = nullptr);
    ~NetComm() override;

    // The network port ("tcp://HOST:PORT" or "rfc2217://HOST:PORT") for the next open.
    void SetDevice(const QString &device) { this->device = device; }
    QString Device() const { return device; }
    // How long an open (connecting, negotiating, confirming) or a settings change may take.
    void SetTimeoutMs(int ms) { timeoutMs = ms; }
    int TimeoutMs() const { return timeoutMs; }
    // Whether an open is under way (connecting or negotiating).
    bool Opening() const { return state == State::Opening; }

    void SetCommPort(qint16 port) override;
    qint16 CommPort() const override { return commPort; }
    // Over rfc2217 while open: sends the line settings and waits for the server to confirm.
    void SetSettings(const QByteArray &settings) override;
    // Over rfc2217 while open: the settings as the server confirmed them.
    QByteArray Settings() const override { return settings; }
    void SetRThreshold(qint16 count) override;
    qint16 RThreshold() const override { return rThreshold; }
    // The modem lines are left as the server keeps them.
    void SetRTSEnable(bool) override {}
    void SetDTREnable(bool) override {}
    void SetPortOpen(bool open) override;
    bool PortOpen() const override { return state == State::Open; }
    void Output(const QByteArray &bytes) override;
    // At most InputLen characters a read (0: all); the rest stays for the next receive event.
    void SetInputLen(qint16 count) override { inputLen = qMax<qint16>(count, 0); }
    qint16 InputLen() const override { return inputLen; }
    QByteArray Input() override;
    qint16 InBufferCount() override;
    qint16 CommEvent() const override { return commEvent; }

signals:
    void OnComm();
    // The connection ended while open; the port is closed. Raised once, from the event queue.
    void DeviceLost(const QString &description);
    // An open port was closed: by SetPortOpen(false), or (before OnComm and DeviceLost) because
    // the connection ended.
    void Closed();

private:
    enum class State { Closed, Opening, Open };
    void open();
    void closeSocket();
    void closeGracefully();
    static constexpr int CloseWaitMs = 500;
    bool waitFor(const std::function<bool()> &done, double deadline);
    void confirmSettings(const QByteArray &text, double deadline);
    void onReadyRead();
    void onDisconnected();
    void takeBytes();
    void scheduleReceive();
    void deliverReceive();
    void reportLoss(const QString &description);
    [[noreturn]] void failOpen(const QString &why);

    QTcpSocket socket;
    TelnetLink telnet;
    NetTarget target;
    QString device;
    State state = State::Closed;
    int timeoutMs = 5000;
    qint16 commPort = 1;
    QByteArray settings = "9600,n,8,1";
    qint16 rThreshold = 0;
    qint16 commEvent = 0;
    QByteArray received;
    qint16 inputLen = 0;
    QList<TelnetLink::ComPortAnswer> answers; // COM port answers not yet judged
    bool confirming = false;                  // a settings change waits for the server's answers
    bool receivePending = false;
    bool lossPending = false;
    bool socketGone = false; // the peer closed or the network failed during the wait
    QString socketError;
    quint32 generation = 0; // counts opens, so a stale report cannot touch a new open
};
