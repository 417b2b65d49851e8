#include "NetComm.h"

#include "Failure.h"
#include "LineSettings.h"
#include "OpenFailure.h"
#include "Quoted.h"
#include "Seam.h"
#include "modResorce.h"

#include <cmath>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// The server's text as an error quotes it: printable lines, joined by a blank; nothing when any
// other character is among them. lineEnd: only text that ends in CR LF counts.
QString quoted(const QByteArray &text, bool lineEnd) {
    if (lineEnd && !text.endsWith("\r\n"))
        return QString();
    QStringList lines;
    for (const QByteArray &line : text.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        for (const char c : trimmed)
            if (quint8(c) < 0x20 || quint8(c) > 0x7E)
                return QString();
        if (!trimmed.isEmpty())
            lines << QString::fromLatin1(trimmed);
    }
    return lines.isEmpty() ? QString() : QStringLiteral(": ") + Quoted(lines.join(u' '));
}

} // namespace

PortScheme NetComm::Scheme() {
    return {QStringLiteral("tcp://"), QStringLiteral("tcp://HOST:PORT"), &NetComm::ParseAddress,
            &NetComm::Make};
}

bool NetComm::ParseAddress(const QString &device, PortAddress &address) {
    address.kind = PortAddress::Kind::Network;
    return ParseNetTarget(device, address.net, address.error);
}

NetComm::NetComm(QObject *parent) : CommTransport(parent) {
    socket.setReadBufferSize(ReadBound);
    holdLimit.setSingleShot(true);
    holdLimit.setTimerType(Qt::PreciseTimer); // the drop is reported to the tenth of a second
    connect(&holdLimit, &QTimer::timeout, this, [this] {
        if (!heldData.isEmpty())
            emit HeldDropped();
        heldData.clear();
    });
    budgetWait.setSingleShot(true);
    connect(&budgetWait, &QTimer::timeout, this, &NetComm::onReadyRead);
    connect(&socket, &QTcpSocket::readyRead, this, &NetComm::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, &NetComm::onDisconnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, &NetComm::onSocketError);
}

NetComm::~NetComm() {
    state = State::Closed;
    socket.abort();
}

void NetComm::close() {
    flushSession(); // what it gathered, before the port's close
    if (state == State::Open)
        closeGracefully();
    heldData.clear();
}

void NetComm::release() {
    // What the server sent before it went is still the line's: it is shown before the loss.
    if (broken.isEmpty())
        takeBytes(true);
    flushSession();
    drop();
}

void NetComm::drop() {
    state = State::Closed;
    heldData.clear();
    holdLimit.stop();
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
    received.clear();
    resetSession();
    ThrowOpenFailure(why, words);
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

QString NetComm::goneReason() const {
    if (!broken.isEmpty())
        return QStringLiteral("The connection to %1 was closed: %2").arg(target.Name(), broken);
    if (!socketError.isEmpty())
        return QStringLiteral("%1 closed the connection: %2").arg(target.Name(), socketError);
    return QStringLiteral("the server closed the connection") + quoted(words, false);
}

void NetComm::open() {
    if (!Address().Valid())
        throw Failure(Address().error);
    ParseLineSettings(settings);
    target = Address().net;
    receivePending = false;
    socketGone = false;
    socketError.clear();
    broken.clear();
    received.clear();
    words.clear();
    holdReads = false;
    lineBytes = 0;
    heldData.clear();
    resetSession();
    controlBytes = 0;
    budgetWait.stop();
    state = State::Opening;

    // One deadline for the whole open: connecting, negotiating and confirming the settings.
    const double deadline = Seam::NowMs() + timeoutMs;
    connectSocket(deadline);
    startSession(deadline);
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
    connectedAt = Seam::NowMs();
    // Each frame goes out at once: a few bytes, and the unit's timing depends on them. Keep-alive
    // lets the system notice, in its own time, a network that went away while the line is idle.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
}

void NetComm::SetSettings(const QByteArray &text) {
    ParseLineSettings(text); // a malformed string fails here as on any port
    settings = text;
}

void NetComm::applyModemLine(bool, bool) {
    // Raw TCP carries no modem lines.
}

void NetComm::acknowledgeAtOnce() {
    // A write that soon follows a read (every command, every ACK: the answer to what came)
    // puts the system in its interactive mode, which holds the acknowledgement of what comes
    // next back (up to 40 ms) to ride on the next reply, even once it is read. A server that
    // sends with Nagle's algorithm on (ser2net does) holds the rest of the unit's answer until
    // its first bytes are acknowledged: the answer came that much late, the first one after the
    // open's quick exchange always. Out of that mode, reading a small segment acknowledges it.
    const int on = 1;
    ::setsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void NetComm::send(const QByteArray &wire) {
    // A server that closed first is reported by its disconnection; a write now would only
    // draw the socket's warning.
    if (wire.isEmpty() || !broken.isEmpty() || socketGone ||
        socket.state() != QAbstractSocket::ConnectedState)
        return;
    socket.write(wire);
    // To the system now, not when the event loop next runs.
    socket.flush();
    acknowledgeAtOnce();
    if (socket.bytesToWrite() > WriteBound)
        breakConnection(QStringLiteral("the server does not read what is sent to it"));
}

void NetComm::breakConnection(const QString &why) {
    if (!broken.isEmpty())
        return;
    broken = why;
    if (state == State::Opening) {
        socketGone = true; // the open's wait ends, and it fails with this
        return;
    }
    if (state == State::Open)
        reportLoss(goneReason());
}

void NetComm::Output(const QByteArray &bytes) {
    if (!PortOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    if (Lost())
        throw Failure(LossDescription());
    if (bytes.isEmpty())
        return;
    const QByteArray wire = encode(bytes);
    if (held()) {
        if (heldData.size() + wire.size() > WriteBound)
            throw Failure(QStringLiteral("The write to %1 failed: the server has suspended the "
                                         "line's data")
                              .arg(target.Name()));
        heldData += wire;
        holdLimit.start(qMax<int>(modResorce::ResponseWait, 1));
        return;
    }
    if (socket.state() != QAbstractSocket::ConnectedState)
        throw Failure(goneReason());
    if (socket.write(wire) != wire.size())
        throw Failure(
            QStringLiteral("The write to %1 failed: %2").arg(target.Name(), socket.errorString()));
    socket.flush();
    acknowledgeAtOnce();
    if (socket.bytesToWrite() > WriteBound)
        breakConnection(QStringLiteral("the server does not read what is sent to it"));
}

bool NetComm::LineHeld() const {
    return state == State::Open && !Lost() && held();
}

void NetComm::DropHeld() {
    holdLimit.stop();
    heldData.clear();
}

void NetComm::sendHeld() {
    if (heldData.isEmpty() || held())
        return;
    holdLimit.stop();
    QByteArray wire;
    wire.swap(heldData);
    send(wire);
    emit Handed();
}

void NetComm::takeData(const QByteArray &data) {
    if (data.isEmpty())
        return;
    if (state == State::Opening || Seam::NowMs() - connectedAt < FirstMomentsMs)
        keepWords(data);
    lineBytes += data.size();
    received += data;
}

void NetComm::keepWords(const QByteArray &data) {
    words += data.left(qMax<qsizetype>(0, WordsBound + 1 - words.size()));
}

void NetComm::takeBytes(bool all) {
    // Each read at most a few KiB, so that what one read makes of them stays small too.
    constexpr qint64 chunkSize = 4096;
    while (broken.isEmpty() && socket.bytesAvailable() > 0) {
        const qint64 room = all ? chunkSize : qMin<qint64>(chunkSize, HeldBound - received.size());
        if (room <= 0)
            return; // the rest waits in the socket, and beyond it in TCP
        if (!all && overControlBudget())
            return; // until the window ends; TCP holds the server back meanwhile
        takeChunk(socket.read(room));
    }
}

bool NetComm::overControlBudget() {
    const double now = Seam::NowMs();
    if (now - budgetFrom >= BudgetWindowMs) {
        budgetFrom = now;
        controlBytes = 0;
    }
    if (controlBytes < ControlBudget)
        return false;
    if (!budgetWait.isActive())
        budgetWait.start(qMax(1, int(std::ceil(budgetFrom + BudgetWindowMs - now))));
    return true;
}

QByteArray NetComm::Input() {
    if (!PortOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    takeBytes();
    QByteArray out;
    if (inputLen > 0 && received.size() > inputLen) {
        out = received.left(inputLen);
        received.remove(0, inputLen);
    } else {
        out.swap(received);
    }
    takeBytes(); // room again for what waits in the socket
    return out;
}

qint16 NetComm::InBufferCount() {
    if (!PortOpen())
        throw Failure(QStringLiteral("Operation valid only when the port is open"));
    takeBytes();
    return qint16(qMin<qsizetype>(received.size(), 32767));
}

void NetComm::onReadyRead() {
    if (state == State::Closed || holdReads)
        return;
    takeBytes();
    if (state == State::Open && rThreshold > 0 && !received.isEmpty())
        scheduleReceive();
}

void NetComm::onDisconnected() {
    if (state == State::Closed)
        return;
    socketGone = true;
    if (state != State::Open)
        return;
    if (broken.isEmpty())
        takeBytes(true); // what came before the close, to judge it and to show it first
    // A raw server's line of text and its close in the first moments: its own words.
    const bool spoke =
        lineBytes > 0 && lineBytes == words.size() && Seam::NowMs() - connectedAt < FirstMomentsMs;
    reportLoss(QStringLiteral("The connection to %1 was closed by the server").arg(target.Name()) +
               (spoke ? quoted(words, true) : QString()));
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
