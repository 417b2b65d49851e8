#pragma once
// A scripted device server on loopback, for the network port's tests and benchmarks: it
// accepts a client and plays a well-behaved server (raw, or telnet agreeing to the COM port
// option and answering each setting) or misbehaves as a test tells it: text and a close, a
// flood of line data, telnet options flipped without end, a server that never reads; or has
// the habits of other servers: a banner or data before the negotiation, commands it never
// answers, fixed or slow answers.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

class ScriptedServer : public QObject {
public:
    enum class Manner { Silent, Raw, Telnet };
    explicit ScriptedServer(Manner manner);

    quint16 port() const { return server.serverPort(); }
    // "tcp://127.0.0.1:PORT" for Raw, "rfc2217://127.0.0.1:PORT" otherwise.
    QString url() const;
    // HOST:PORT as the client names it.
    QString name() const;

    // At each connection, before the telnet offer: text or data before any negotiation.
    QByteArray banner;
    // At each connection: these bytes first (after the telnet offer), then a close if asked.
    QByteArray greeting;
    bool closeAfterGreeting = false;
    // Telnet: command code and value asked for -> the value answered.
    std::function<QByteArray(quint8, const QByteArray &)> answerFor =
        [](quint8, const QByteArray &v) { return v; };
    bool answering = true;    // false: takes the option, never answers a command
    QList<quint8> unanswered; // the COM port commands it never answers (PURGE-DATA, 12)
    int answerDelayMs = 0;    // how long each answer waits after its command
    bool reading = true;      // false: never reads what the client sends
    // Runs at each connection, after the greeting.
    std::function<void(QTcpSocket &)> connected;
    // Runs for each COM port command the client sends (after it is answered).
    std::function<void(quint8 code, const QByteArray &value)> heardCommand;
    // Runs for each piece of what the client sends, as it arrives.
    std::function<void(const QByteArray &bytes)> heard;

    struct Command {
        quint8 code;
        QByteArray value;
    };
    QByteArray wire;         // everything the client sent
    QList<Command> commands; // the COM port commands among it, in order
    QTcpSocket *client = nullptr;

    // Sends bytes to the client now.
    void send(const QByteArray &bytes);
    // From now on reads nothing more of what the client sends.
    void stopReading();
    // Sends pattern over and over, as fast as the client takes it, until total bytes (or for
    // ever with -1); flooded counts what went out.
    void flood(const QByteArray &pattern, qint64 total = -1);
    qint64 flooded = 0;
    // Flips a telnet option without end (WILL, WONT, ...), as fast as the connection takes it.
    void flipOptions();
    // A COM port subnegotiation as the server sends it.
    static QByteArray ComPort(quint8 code, const QByteArray &value);
    // The line's bytes as a telnet server sends them: 0xFF doubled.
    static QByteArray Escaped(const QByteArray &data);

private:
    void take(const QByteArray &bytes);
    void watchClose();
    void keepFlooding();

    Manner manner;
    QTcpServer server;
    QByteArray pending; // what the client sent that holds no whole command yet
    QByteArray pattern;
    qint64 floodTotal = 0;
    bool flooding = false;
};
