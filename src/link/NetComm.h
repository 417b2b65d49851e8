#pragma once
// The network port: a unit behind a serial device server, over QTcpSocket. Here the
// connection, its deadlines and its loss, and raw TCP ("tcp://"), which carries the line's bytes
// and nothing else; a session that speaks a protocol over the connection (Rfc2217Session)
// builds on it through the hooks below. It behaves as the local port does. Opening waits with
// the event loop running, never longer than the timeout; nothing reconnects on its own.
//
// Whatever the server sends costs bounded memory: the socket is read only as fast as the
// receptions take the line's data (beyond the bounds TCP itself holds the server back), and a
// server that does not read what we send loses its connection once the backlog passes its bound.

#include "CommTransport.h"
#include "NetTarget.h"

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

    // tcp://HOST:PORT, and how a network address is parsed.
    static PortScheme Scheme();
    static bool ParseAddress(const QString &device, PortAddress &address);
    static std::unique_ptr<CommTransport> Make() { return std::make_unique<NetComm>(); }

    bool Opening() const override { return state == State::Opening; }

    // Raw TCP sets no line: the settings are only checked and kept.
    void SetSettings(const QByteArray &settings) override;
    // While the server has suspended our sending (held()), the bytes wait for its resume for
    // as long as an answer may take, and are dropped if it does not come.
    void Output(const QByteArray &bytes) override;
    // At most InputLen characters a read (0: all); the rest stays for the next receive event.
    QByteArray Input() override;
    qint16 InBufferCount() override;
    qint64 OutBufferCount() const override { return socket.bytesToWrite() + heldData.size(); }
    // The server has suspended our sending (held()) and not resumed.
    bool LineHeld() const override;
    void DropHeld() override;

protected:
    enum class State { Closed, Opening, Open };

    // The hooks of a session over the connection; raw TCP has none of its own.
    // Starts the session once connected, within the open's deadline; a failure is failOpen's.
    virtual void startSession(double deadline) { Q_UNUSED(deadline) }
    // Forgets the session's state (a new open, an open that failed).
    virtual void resetSession() {}
    // Writes what the session gathered for the monitor (the port closes).
    virtual void flushSession() {}
    // The line's data as it goes on the connection.
    virtual QByteArray encode(const QByteArray &bytes) const { return bytes; }
    // Takes a chunk read from the connection: raw, all of it is the line's data.
    virtual void takeChunk(const QByteArray &chunk) { takeData(chunk); }
    // Takes the line's data; raw, also what comes while connecting and in the first moments is
    // kept as the server's words.
    virtual void takeData(const QByteArray &data);
    // Whether the server has suspended our sending.
    virtual bool held() const { return false; }
    void applyModemLine(bool rts, bool on) override;

    bool waitFor(const std::function<bool()> &done, double deadline);
    [[noreturn]] void failOpen(const QString &why);
    QString goneReason() const;
    // Reads what the socket holds, as far as the bound on held data allows (all: everything).
    void takeBytes(bool all = false);
    // Keeps data as the server's words, up to WordsBound characters.
    void keepWords(const QByteArray &data);
    void send(const QByteArray &wire);
    void sendHeld();
    // Gives the connection up: a protocol error or a server that does not read.
    void breakConnection(const QString &why);

    QTcpSocket socket;
    NetTarget target;
    State state = State::Closed;
    // How long an open (connecting, negotiating, confirming) or a settings change may take.
    int timeoutMs = 5000;
    QByteArray received;
    bool socketGone = false; // the peer closed or the network failed during the wait
    QString socketError;
    QString broken; // why the connection was given up
    // The server's words: what came before the line was open, or the first line data (raw),
    // kept up to WordsBound characters.
    QByteArray words;
    qint64 lineBytes = 0;   // line data since the connection
    bool holdReads = false; // the open listens for the server's first words
    double connectedAt = 0;
    // What a session's own bytes (not the line's data) may cost: this many bytes a window, read
    // and taken; beyond it the socket is left alone until the window ends, and TCP holds the
    // server back. A server that floods them (a line state report 40,000 times a second or
    // more) then costs bounded CPU; a well-behaved one sends a few dozen bytes a second.
    static constexpr qint64 ControlBudget = 32 * 1024;
    static constexpr int BudgetWindowMs = 100;
    qint64 controlBytes = 0;

private:
    bool deviceOpen() const override { return state == State::Open; }
    void open() override;
    void close() override;
    void release() override;
    void drop() override;
    qint64 waiting() const override { return received.size(); }

    void connectSocket(double deadline);
    void acknowledgeAtOnce();
    void closeGracefully();
    static constexpr int CloseWaitMs = 500;
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    bool overControlBudget();

    double budgetFrom = 0;
    QTimer budgetWait;
    // Data that waits for the server's resume, and until when.
    QByteArray heldData;
    QTimer holdLimit;
};
