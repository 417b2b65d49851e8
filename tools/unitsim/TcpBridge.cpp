#include "TcpBridge.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

TcpBridge::TcpBridge(int lineFd, QObject *parent)
    : QObject(parent), fd(lineFd), server(new QTcpServer(this)),
      lineReader(new QSocketNotifier(qintptr(lineFd), QSocketNotifier::Read, this)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    lineReader->setEnabled(false);
    connect(lineReader, &QSocketNotifier::activated, this, &TcpBridge::fromLine);
    connect(server, &QTcpServer::newConnection, this, &TcpBridge::accept);
}

bool TcpBridge::listen(quint16 port, QString &error) {
    // Loopback only: the simulator is never reachable from another machine.
    if (server->listen(QHostAddress::LocalHost, port))
        return true;
    error =
        QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server->errorString());
    return false;
}

quint16 TcpBridge::port() const {
    return server->serverPort();
}

void TcpBridge::accept() {
    while (QTcpSocket *next = server->nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(next->peerAddress().toString()).arg(next->peerPort());
        // A client that has hung up but whose goodbye is not handled yet is no longer in the
        // way: a program that closes and reopens its port comes back at once.
        if (client) {
            pollfd p{int(client->socketDescriptor()), POLLIN | POLLRDHUP, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
                dropClient();
        }
        if (client) {
            emit note(QStringLiteral("tcp client %1 turned away: one client at a time").arg(peer));
            next->abort();
            next->deleteLater();
            continue;
        }
        client = next;
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(client, &QTcpSocket::readyRead, this, &TcpBridge::fromClient);
        connect(client, &QTcpSocket::disconnected, this, &TcpBridge::dropClient);
        // What the unit sent while nobody listened is not this client's.
        ::tcflush(fd, TCIFLUSH);
        lineReader->setEnabled(true);
        emit note(QStringLiteral("tcp client %1 connected").arg(peer));
        emit opened();
    }
}

void TcpBridge::dropClient() {
    if (!client)
        return;
    lineReader->setEnabled(false);
    // Its own late goodbye must not drop the next client.
    QObject::disconnect(client, nullptr, this, nullptr);
    client->abort();
    client->deleteLater();
    client = nullptr;
    emit note(QStringLiteral("tcp client disconnected"));
}

void TcpBridge::fromClient() {
    const QByteArray bytes = client->readAll();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

void TcpBridge::fromLine() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            if (client)
                client->write(buf, n);
            continue;
        }
        break;
    }
    if (client)
        client->flush();
}
