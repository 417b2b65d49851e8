#pragma once
// A real ser2net for the tests: started with a generated configuration on 127.0.0.1 and a free
// port, exporting one device (the simulated unit's pseudo-terminal) raw or with RFC 2217.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class Ser2Net {
public:
    enum class Mode { Raw, Rfc2217 };
    ~Ser2Net();

    // Starts ser2net and waits until it listens. port 0: a free port. False with the reason.
    // options: more lines for the connection's options (for example "chardelay: false").
    bool start(Mode mode, const QString &device, quint16 port, QString &error,
               const QStringList &options = {});
    quint16 port() const { return tcpPort; }
    // "tcp://127.0.0.1:PORT" or "rfc2217://127.0.0.1:PORT".
    QString url() const;
    // Ends it at once (SIGKILL): its connections die without a goodbye.
    void kill();
    void stop();

    // A TCP port on 127.0.0.1 that nothing listens on right now.
    static quint16 FreePort();
    // Whether something listens on 127.0.0.1:port (read from /proc/net/tcp, no connection made).
    static bool Listening(quint16 port);
    // Starts a server process and waits up to 5 s until it listens on 127.0.0.1:port; false
    // with the reason (what it printed), the process ended.
    static bool StartListening(QProcess &process, const QString &program,
                               const QStringList &arguments, quint16 port, QString &error);
    // Ends a server process: SIGTERM, then SIGKILL after 3 s.
    static void Stop(QProcess &process);

private:
    QProcess process;
    QTemporaryDir dir;
    Mode mode = Mode::Raw;
    quint16 tcpPort = 0;
};
