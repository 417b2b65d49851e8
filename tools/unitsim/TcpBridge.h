#pragma once
// kxpz-sim's network side: a raw TCP listener on 127.0.0.1 that carries the unit's line to one
// client at a time, as a serial device server in raw mode would. While a client is connected
// the line's bytes go to it; a second client is turned away.

#include <QObject>
#include <QString>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

class TcpBridge : public QObject {
    Q_OBJECT
public:
    // lineFd is the program's end of the unit's line (not owned).
    explicit TcpBridge(int lineFd, QObject *parent = nullptr);

    // Listens on 127.0.0.1:port (0: any free port); false with the reason in error.
    bool listen(quint16 port, QString &error);
    quint16 port() const;

signals:
    void note(const QString &text);
    // A client connected: for the unit, its line was opened.
    void opened();

private:
    void accept();
    void fromClient();
    void fromLine();
    void dropClient();

    int fd;
    QTcpServer *server;
    QTcpSocket *client = nullptr;
    QSocketNotifier *lineReader;
};
