#include "NetComm.h"

#include "Failure.h"
#include "Seam.h"

#include <sys/socket.h>

NetComm::NetComm(QObject *parent) : CommTransport(parent) {
    connect(&socket, &QTcpSocket::readyRead, this, &NetComm::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, &NetComm::onDisconnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &NetComm::onSocketError);
}

NetComm::~NetComm() {
    state = State::Closed;
    socket.abort();
}

void NetComm::SetSettings(const QByteArray &text) {
    ParseLineSettings(text); // a malformed string fails here, before anything is sent
    if (state == State::Open && target.mode == NetTarget::Mode::Rfc2217) {
        confirmSettings(text, Seam::NowMs() + timeoutMs);
        return;
    }
    settings = text;
}

void NetComm::close() {
    if (state == State::Open)
        closeGracefully();
}

void NetComm::drop() {
    state = State::Closed;
    // What Output queued is already with the system, which still sends it before the close.
    socket.flush();
    socket.abort();
}

void NetComm::closeGracefully() {
    state = State::Closed;
    socket.flush();
    // Our end first, then wait briefly for the server's: a server that serves one client at a
    // time (ser2net) turns away a new connection while it is still closing the last one, and a
    // settings change closes and reopens at once. QTcpSocket has no half close of its own.
    if (::shutdown(int(socket.socketDescriptor()), SHUT_WR) == 0) {
        const double deadline = Seam::NowMs() + CloseWaitMs;
        while (socket.state() == QAbstractSocket::ConnectedState && Seam::NowMs() < deadline) {
            socket.readAll(); // what still arrives belongs to no one now
            Seam::DoEventsUntil(deadline);
        }
    }
    socket.abort();
}

[[noreturn]] void NetComm::failOpen(const QString &why) {
    drop();
    comPort.Reset();
    throw Failure(why);
}

bool NetComm::waitFor(const std::function<bool()> &done, double deadline) {
    // The events keep flowing (the window repaints, menus answer) until done or the deadline.
    while (!done()) {
        if (Seam::NowMs() >= deadline)
            return false;
        Seam::DoEventsUntil(deadline);
    }
    return true;
}

void NetComm::open() {
    NetTarget parsed;
    QString error;
    if (!ParseNetTarget(Device(), parsed, error))
        throw Failure(error);
    ParseLineSettings(settings);
    target = parsed;
    receivePending = false;
    socketGone = false;
    socketError.clear();
    received.clear();
    telnet = TelnetLink();
    comPort.Reset();
    state = State::Opening;

    // One deadline for the whole open: connecting, negotiating and confirming the settings.
    const double deadline = Seam::NowMs() + timeoutMs;
    connectSocket(deadline);
    if (target.mode == NetTarget::Mode::Rfc2217)
        negotiate(deadline);
    state = State::Open;
    if (rThreshold > 0 && !received.isEmpty())
        scheduleReceive();
}

void NetComm::connectSocket(double deadline) {
    socket.connectToHost(target.host, target.port);
    waitFor(
        [this] {
            return state != State::Opening || socketGone ||
                   socket.state() == QAbstractSocket::ConnectedState;
        },
        deadline);
    if (state != State::Opening) // closed meanwhile (the window went away)
        throw Failure(QStringLiteral("The open of %1 was abandoned").arg(target.Name()));
    if (socket.state() != QAbstractSocket::ConnectedState)
        failOpen(QStringLiteral("Cannot connect to %1: %2")
                     .arg(target.Name(), socketGone
                                             ? socketError
                                             : QStringLiteral("no answer within %1 s")
                                                   .arg(QString::number(timeoutMs / 1000.0))));
    // Each frame goes out at once: a few bytes, and the unit's timing depends on them. Keep-alive
    // lets the system notice, in its own time, a network that went away while the line is idle.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

void NetComm::negotiate(double deadline) {
    socket.write(telnet.Start());
    socket.flush();
    const bool answered = waitFor(
        [this] { return socketGone || telnet.ComPortAccepted() || telnet.ComPortRefused(); },
        deadline);
    if (socketGone)
        failOpen(QStringLiteral("%1 closed the connection: %2").arg(target.Name(), socketError));
    if (telnet.ComPortRefused())
        failOpen(QStringLiteral("%1 refuses the COM port option (RFC 2217); is it a raw "
                                "port? Then open it as tcp://%1")
                     .arg(target.Name()));
    if (!answered)
        failOpen(QStringLiteral("%1 did not take the COM port option (RFC 2217) within %2 s; "
                                "a raw port opens as tcp://%1")
                     .arg(target.Name(), QString::number(timeoutMs / 1000.0)));
    // Line state and modem state reports are of no use here.
    socket.write(TelnetLink::ComPortCommand(TelnetLink::SetLineStateMask, QByteArray(1, 0)));
    socket.write(TelnetLink::ComPortCommand(TelnetLink::SetModemStateMask, QByteArray(1, 0)));
    try {
        confirmSettings(settings, deadline);
    } catch (const Failure &f) {
        failOpen(f.description);
    }
}

void NetComm::confirmSettings(const QByteArray &text, double deadline) {
    socket.write(comPort.Ask(ParseLineSettings(text)));
    socket.flush();
    waitFor([this] { return socketGone || comPort.Answered(); }, deadline);
    if (socketGone) {
        comPort.Reset();
        throw Failure(
            QStringLiteral("%1 closed the connection: %2").arg(target.Name(), socketError));
    }
    settings = comPort.Conclude(target.Name(), timeoutMs);
}

void NetComm::Output(const QByteArray &bytes) {
    if (state != State::Open)
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (bytes.isEmpty())
        return;
    const QByteArray wire =
        target.mode == NetTarget::Mode::Rfc2217 ? telnet.EncodeData(bytes) : bytes;
    if (socket.write(wire) != wire.size())
        throw Failure(
            QStringLiteral("The write to %1 failed: %2").arg(target.Name(), socket.errorString()));
    // To the system now, not when the event loop next runs.
    socket.flush();
}

void NetComm::takeBytes() {
    if (socket.bytesAvailable() <= 0)
        return;
    const QByteArray chunk = socket.readAll();
    if (target.mode != NetTarget::Mode::Rfc2217) {
        received += chunk;
        return;
    }
    received += telnet.Feed(chunk);
    const QByteArray replies = telnet.TakeReplies();
    if (!replies.isEmpty()) {
        socket.write(replies);
        socket.flush();
    }
    // Only an open or a settings change waits for answers; reports at other times (line or
    // modem state) are of no use and are not kept.
    for (const TelnetLink::ComPortAnswer &answer : telnet.TakeAnswers())
        comPort.Take(answer);
}

QByteArray NetComm::Input() {
    if (state != State::Open)
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    takeBytes();
    QByteArray out;
    if (inputLen > 0 && received.size() > inputLen) {
        out = received.left(inputLen);
        received.remove(0, inputLen);
        return out;
    }
    out.swap(received);
    return out;
}

qint16 NetComm::InBufferCount() {
    if (state != State::Open)
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    takeBytes();
    return qint16(qMin<qsizetype>(received.size(), 32767));
}

void NetComm::onReadyRead() {
    if (state == State::Closed)
        return;
    takeBytes();
    if (state == State::Open && rThreshold > 0 && !received.isEmpty())
        scheduleReceive();
}

void NetComm::onDisconnected() {
    if (state == State::Closed)
        return;
    if (socketError.isEmpty())
        socketError = QStringLiteral("the server closed the connection");
    socketGone = true;
    if (state == State::Open)
        reportLoss(
            QStringLiteral("The connection to %1 was closed by the server").arg(target.Name()));
}

void NetComm::onSocketError(QAbstractSocket::SocketError error) {
    if (state == State::Closed)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError)
        return onDisconnected();
    if (socketError.isEmpty())
        socketError = socket.errorString();
    socketGone = true;
    if (state == State::Open)
        reportLoss(QStringLiteral("The connection to %1 was lost: %2")
                       .arg(target.Name(), socket.errorString()));
}
