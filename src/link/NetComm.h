#pragma once
// The network port: a unit behind a serial device server, over QTcpSocket: raw TCP ("tcp://")
// or Telnet with the COM port option ("rfc2217://", see TelnetLink and ComPortClient). It
// behaves as the local port does. Opening and confirming settings wait with the event loop
// running, never longer than the timeout; nothing reconnects on its own.
//
// Whatever the server sends costs bounded memory: the socket is read only as fast as the
// receptions take the line's data (beyond the bounds TCP itself holds the server back), a
// telnet subnegotiation has a bound, answers that nobody asked for are not kept, and a server
// that does not read what we send loses its connection once the backlog passes its bound.

#include "ComPortClient.h"
#include "CommTransport.h"
#include "LineReports.h"
#include "NetTarget.h"
#include "TelnetLink.h"

#include <QTcpSocket>
#include <QTimer>

#include <functional>

class NetComm : public CommTransport {
    Q_OBJECT
public:
    // The socket's own read buffer, and the line's data read from it but not yet taken.
    static constexpr qint64 ReadBound = 64 * 1024;
    static constexpr qsizetype HeldBound = 64 * 1024;
    // What the server has not yet taken from us; past it the connection is given up.
    static constexpr qint64 WriteBound = 64 * 1024;
    // The server's own words (a line of text before it closes) that an error quotes.
    static constexpr qsizetype WordsBound = 256;
    static constexpr int FirstMomentsMs = 1000;

    explicit NetComm(QObject *parent = nullptr);
    ~NetComm() override;

    TransportKind Kind() const override { return TransportKind::Network; }
    bool Opening() const override { return state == State::Opening; }

    // Over rfc2217 while open: sends the line settings and waits for the server to confirm;
    // Settings() is then the settings as the server confirmed them.
    void SetSettings(const QByteArray &settings) override;
    // While the server has suspended our sending (rfc2217), the bytes wait for its resume for
    // as long as an answer may take, and are dropped if it does not come.
    void Output(const QByteArray &bytes) override;
    // At most InputLen characters a read (0: all); the rest stays for the next receive event.
    QByteArray Input() override;
    qint16 InBufferCount() override;
    qint64 OutBufferCount() const override { return socket.bytesToWrite() + held.size(); }
    // The server has suspended our sending (rfc2217 FLOWCONTROL-SUSPEND) and not resumed.
    bool LineHeld() const override;
    void DropHeld() override;

private:
    enum class State { Closed, Opening, Open };
    bool deviceOpen() const override { return state == State::Open; }
    void open() override;
    void close() override;
    void release() override;
    void drop() override;
    qint64 waiting() const override { return received.size(); }
    void applyModemLine(bool rts, bool on) override;

    void connectSocket(double deadline);
    void acknowledgeAtOnce();
    void negotiate(double deadline);
    void closeGracefully();
    static constexpr int CloseWaitMs = 500;
    bool waitFor(const std::function<bool()> &done, double deadline);
    void confirmSettings(const QByteArray &text, double deadline);
    [[noreturn]] void failOpen(const QString &why);
    QString goneReason() const;
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    // Reads what the socket holds, as far as the bound on held data allows (all: everything).
    void takeBytes(bool all = false);
    void takeData(const QByteArray &data);
    void send(const QByteArray &wire);
    void sendHeld();
    // Gives the connection up: a protocol error or a server that does not read.
    void breakConnection(const QString &why);

    QTcpSocket socket;
    TelnetLink telnet;
    ComPortClient comPort;
    LineReports lineReports;
    NetTarget target;
    State state = State::Closed;
    // How long an open (connecting, negotiating, confirming) or a settings change may take.
    int timeoutMs = 5000;
    QByteArray received;
    bool socketGone = false; // the peer closed or the network failed during the wait
    QString socketError;
    QString broken; // why the connection was given up
    // The server's words: what came before the line was open (rfc2217), or the first line
    // data (raw), kept up to WordsBound characters.
    QByteArray words;
    qint64 lineBytes = 0;   // line data since the connection
    bool holdReads = false; // the open listens for the server's first words
    // How long the open listens for the server's first words before it sends its own.
    static constexpr int FirstWordMs = 100;
    // How long the server is quiet after its first words before the open speaks.
    static constexpr int QuietWordMs = 20;
    double connectedAt = 0;
    // What the server's telnet commands and COM port reports (not the line's data) may cost:
    // this many bytes a window, read and taken; beyond it the socket is left alone until the
    // window ends, and TCP holds the server back. A server that floods them (a line state
    // report 40,000 times a second or more) then costs bounded CPU; a well-behaved one sends a few
    // dozen bytes a second.
    static constexpr qint64 ControlBudget = 32 * 1024;
    static constexpr int BudgetWindowMs = 100;
    bool overControlBudget();
    double budgetFrom = 0;
    qint64 controlBytes = 0;
    QTimer budgetWait;
    // Data that waits for the server's resume, and until when.
    QByteArray held;
    QTimer holdLimit;
};
