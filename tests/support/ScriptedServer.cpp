#include "ScriptedServer.h"

#include <QTimer>

namespace {
// What the client's socket may hold back before the flood waits for it.
constexpr qint64 floodBacklog = 256 * 1024;
} // namespace

ScriptedServer::ScriptedServer(Manner how) : manner(how) {
    server.listen(QHostAddress::LocalHost, 0);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        QTcpSocket *next = server.nextPendingConnection();
        if (client) {
            next->abort(); // one client at a time
            next->deleteLater();
            return;
        }
        client = next;
        watchClose();
        if (!banner.isEmpty())
            client->write(banner);
        if (manner == Manner::Telnet)
            client->write(QByteArray("\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00", 9));
        if (!greeting.isEmpty())
            client->write(greeting);
        if (closeAfterGreeting) {
            client->flush();
            client->disconnectFromHost();
            return;
        }
        if (reading)
            connect(client, &QTcpSocket::readyRead, this, [this] { take(client->readAll()); });
        else
            client->setReadBufferSize(1); // the rest stays with TCP: the client's writes back up
        connect(client, &QTcpSocket::bytesWritten, this, &ScriptedServer::keepFlooding);
        if (connected)
            connected(*client);
    });
}

QString ScriptedServer::url() const {
    return (manner == Manner::Raw ? QStringLiteral("tcp://") : QStringLiteral("rfc2217://")) +
           name();
}

QString ScriptedServer::name() const {
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QByteArray ScriptedServer::ComPort(quint8 code, const QByteArray &value) {
    return QByteArray("\xff\xfa\x2c", 3) + char(code) + value + QByteArray("\xff\xf0", 2);
}

QByteArray ScriptedServer::Escaped(const QByteArray &data) {
    QByteArray out;
    for (const char c : data) {
        out += c;
        if (quint8(c) == 0xFF)
            out += c;
    }
    return out;
}

void ScriptedServer::send(const QByteArray &bytes) {
    if (client)
        client->write(bytes);
}

void ScriptedServer::flood(const QByteArray &bytes, qint64 total) {
    pattern = bytes;
    floodTotal = total;
    flooding = true;
    keepFlooding();
}

void ScriptedServer::flipOptions() {
    QByteArray flips;
    for (int i = 0; i < 1024; ++i)
        flips += QByteArray(i % 2 ? "\xff\xfc\x03" : "\xff\xfb\x03", 3);
    flood(flips);
}

void ScriptedServer::keepFlooding() {
    if (!flooding || !client)
        return;
    while (client->bytesToWrite() < floodBacklog) {
        if (floodTotal >= 0 && flooded >= floodTotal) {
            flooding = false;
            return;
        }
        const QByteArray chunk = floodTotal >= 0 ? pattern.left(floodTotal - flooded) : pattern;
        client->write(chunk);
        flooded += chunk.size();
    }
}

void ScriptedServer::watchClose() {
    connect(client, &QTcpSocket::disconnected, this, [this] {
        client->deleteLater();
        client = nullptr;
        flooding = false;
    });
}

void ScriptedServer::stopReading() {
    reading = false;
    if (!client)
        return;
    client->disconnect(this);
    watchClose();
    client->setReadBufferSize(1);
    connect(client, &QTcpSocket::bytesWritten, this, &ScriptedServer::keepFlooding);
}

void ScriptedServer::take(const QByteArray &bytes) {
    if (!reading)
        return;
    wire += bytes;
    if (heard)
        heard(bytes);
    if (manner != Manner::Telnet)
        return;
    pending += bytes;
    // IAC SB 44 command value IAC SE; the values here hold no 0xFF.
    for (;;) {
        const qsizetype start = pending.indexOf(QByteArray("\xff\xfa\x2c", 3));
        const qsizetype end = pending.indexOf(QByteArray("\xff\xf0", 2), start + 3);
        if (start < 0 || end < 0)
            return;
        const quint8 code = quint8(pending.at(start + 3));
        const QByteArray value = pending.mid(start + 4, end - start - 4);
        pending.remove(0, end + 2);
        commands.append({code, value});
        if (answering && !unanswered.contains(code)) {
            const QByteArray answer = ComPort(quint8(code + 100), answerFor(code, value));
            if (answerDelayMs > 0)
                QTimer::singleShot(answerDelayMs, this, [this, answer] { send(answer); });
            else
                client->write(answer);
        }
        if (heardCommand)
            heardCommand(code, value);
    }
}
