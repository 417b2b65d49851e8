#pragma once
// A real gensio server for the tests (Debian's gensio-bin): gensiot accepting RFC 2217 on
// 127.0.0.1 and a free port, each connection carried to one device (the unit's pseudo-terminal):
//   gensiot -a -i 'serialdev,DEVICE,9600e71' 'telnet(rfc2217),tcp,127.0.0.1,PORT'

#include <QProcess>
#include <QString>

class Gensio {
public:
    ~Gensio();

    // Starts gensiot and waits until it listens. False with the reason.
    bool start(const QString &device, QString &error);
    quint16 port() const { return tcpPort; }
    // "rfc2217://127.0.0.1:PORT".
    QString url() const;
    void stop();

private:
    QProcess process;
    quint16 tcpPort = 0;
};
