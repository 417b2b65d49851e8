#pragma once
// The network port: a unit behind a serial device server, over QTcpSocket: raw TCP ("tcp://")
// or Telnet with the COM port option ("rfc2217://", see TelnetLink and ComPortClient). It
// behaves as the local port does. Opening and confirming settings wait with the event loop
// running, never longer than the timeout; nothing reconnects on its own.

#include "ComPortClient.h"
#include "CommTransport.h"
#include "NetTarget.h"
#include "TelnetLink.h"

#include <QTcpSocket>

#include <functional>

class NetComm : public CommTransport {
    Q_OBJECT
public:
    explicit NetComm(QObject *parent = nullptr);
    ~NetComm() override;

    TransportKind Kind() const override { return TransportKind::Network; }
    // How long an open (connecting, negotiating, confirming) or a settings change may take.
    void SetTimeoutMs(int ms) { timeoutMs = ms; }
    int TimeoutMs() const { return timeoutMs; }
    bool Opening() const override { return state == State::Opening; }

    // Over rfc2217 while open: sends the line settings and waits for the server to confirm;
    // Settings() is then the settings as the server confirmed them.
    void SetSettings(const QByteArray &settings) override;
    bool PortOpen() const override { return state == State::Open; }
    void Output(const QByteArray &bytes) override;
    // At most InputLen characters a read (0: all); the rest stays for the next receive event.
    QByteArray Input() override;
    qint16 InBufferCount() override;
    qint64 OutBufferCount() const override { return socket.bytesToWrite(); }

private:
    enum class State { Closed, Opening, Open };
    void open() override;
    void close() override;
    void drop() override;
    qint64 waiting() const override { return received.size(); }
    // The modem lines are left as the server keeps them.
    void applyModemLine(bool, bool) override {}

    void connectSocket(double deadline);
    void negotiate(double deadline);
    void closeGracefully();
    static constexpr int CloseWaitMs = 500;
    bool waitFor(const std::function<bool()> &done, double deadline);
    void confirmSettings(const QByteArray &text, double deadline);
    [[noreturn]] void failOpen(const QString &why);
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void takeBytes();

    QTcpSocket socket;
    TelnetLink telnet;
    ComPortClient comPort;
    NetTarget target;
    State state = State::Closed;
    int timeoutMs = 5000;
    QByteArray received;
    bool socketGone = false; // the peer closed or the network failed during the wait
    QString socketError;
};
