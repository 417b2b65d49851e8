#include "NetComm.h"

#include "Failure.h"
#include "MSComm.h"
#include "Seam.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QtEndian>

#include <sys/socket.h>

namespace {

// RFC 2217's codes for parity and stop size.
quint8 parityCode(QSerialPort::Parity p) {
    switch (p) {
    case QSerialPort::OddParity:
        return 2;
    case QSerialPort::EvenParity:
        return 3;
    case QSerialPort::MarkParity:
        return 4;
    case QSerialPort::SpaceParity:
        return 5;
    default:
        return 1;
    }
}

quint8 stopCode(QSerialPort::StopBits s) {
    return s == QSerialPort::TwoStop ? 2 : s == QSerialPort::OneAndHalfStop ? 3 : 1;
}

QString parityName(quint8 code) {
    static const char *names[] = {"", "none", "odd", "even", "mark", "space"};
    return code >= 1 && code <= 5 ? QString::fromLatin1(names[code])
                                  : QStringLiteral("code %1").arg(code);
}

QString stopName(quint8 code) {
    return code == 3 ? QStringLiteral("1.5") : QString::number(code);
}

// One line setting as it is asked for and how its answer reads.
struct Asked {
    quint8 command;
    QByteArray value;
    QString what;
    std::function<QString(const QByteArray &)> show; // an answer's value in words
};

QString bytesShown(const QByteArray &v) {
    return v.isEmpty() ? QStringLiteral("nothing")
                       : QString::fromLatin1(v.toHex(' ').toUpper()).prepend("bytes ");
}

} // namespace

NetComm::NetComm(QObject *parent) : QObject(parent) {
    connect(&socket, &QTcpSocket::readyRead, this, &NetComm::onReadyRead);
    connect(&socket, &QTcpSocket::disconnected, this, &NetComm::onDisconnected);
    connect(&socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (state == State::Closed)
            return;
        if (e == QAbstractSocket::RemoteHostClosedError)
            return onDisconnected();
        if (socketError.isEmpty())
            socketError = socket.errorString();
        socketGone = true;
        if (state == State::Open)
            reportLoss(QStringLiteral("The connection to %1 was lost: %2")
                           .arg(target.Name(), socket.errorString()));
    });
}

NetComm::~NetComm() {
    state = State::Closed;
    socket.abort();
}

void NetComm::SetCommPort(qint16 number) {
    if (state != State::Closed)
        throw Failure(QStringLiteral("Port already open"));
    if (number < 1)
        throw Failure(QStringLiteral("Invalid port number"));
    commPort = number;
}

void NetComm::SetSettings(const QByteArray &text) {
    modFunction::ParseSettings(text); // a malformed string fails here, before anything is sent
    if (state == State::Open && target.mode == NetTarget::Mode::Rfc2217) {
        confirmSettings(text, Seam::NowMs() + timeoutMs);
        return;
    }
    settings = text;
}

void NetComm::SetRThreshold(qint16 count) {
    rThreshold = count;
    if (count > 0 && state == State::Open && !received.isEmpty())
        scheduleReceive();
}

void NetComm::SetPortOpen(bool open) {
    if (!open) {
        receivePending = false;
        if (state == State::Open) {
            closeGracefully();
            emit Closed();
        }
        return;
    }
    if (state != State::Closed)
        throw Failure(QStringLiteral("Port already open"));
    this->open();
}

void NetComm::closeSocket() {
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
    closeSocket();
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
    if (!ParseNetTarget(device, parsed, error))
        throw Failure(error);
    modFunction::ParseSettings(settings);
    target = parsed;
    ++generation;
    lossPending = false;
    receivePending = false;
    socketGone = false;
    socketError.clear();
    commEvent = 0;
    received.clear();
    answers.clear();
    telnet = TelnetLink();
    state = State::Opening;

    // One deadline for the whole open: connecting, negotiating and confirming the settings.
    const double deadline = Seam::NowMs() + timeoutMs;
    const QString seconds = QString::number(timeoutMs / 1000.0);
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
                     .arg(target.Name(),
                          socketGone ? socketError
                                     : QStringLiteral("no answer within %1 s").arg(seconds)));
    // Each frame goes out at once: a few bytes, and the unit's timing depends on them. Keep-alive
    // lets the system notice, in its own time, a network that went away while the line is idle.
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);

    if (target.mode == NetTarget::Mode::Rfc2217) {
        socket.write(telnet.Start());
        socket.flush();
        const bool answered = waitFor(
            [this] { return socketGone || telnet.ComPortAccepted() || telnet.ComPortRefused(); },
            deadline);
        if (socketGone)
            failOpen(
                QStringLiteral("%1 closed the connection: %2").arg(target.Name(), socketError));
        if (telnet.ComPortRefused())
            failOpen(QStringLiteral("%1 refuses the COM port option (RFC 2217); is it a raw "
                                    "port? Then open it as tcp://%1")
                         .arg(target.Name()));
        if (!answered)
            failOpen(QStringLiteral("%1 did not take the COM port option (RFC 2217) within %2 s; "
                                    "a raw port opens as tcp://%1")
                         .arg(target.Name(), seconds));
        // Line state and modem state reports are of no use here.
        socket.write(TelnetLink::ComPortCommand(TelnetLink::SetLineStateMask, QByteArray(1, 0)));
        socket.write(TelnetLink::ComPortCommand(TelnetLink::SetModemStateMask, QByteArray(1, 0)));
        try {
            confirmSettings(settings, deadline);
        } catch (const Failure &f) {
            failOpen(f.description);
        }
    }
    state = State::Open;
    if (rThreshold > 0 && !received.isEmpty())
        scheduleReceive();
}

void NetComm::confirmSettings(const QByteArray &text, double deadline) {
    const modFunction::LineSettings line = modFunction::ParseSettings(text);
    QByteArray baud(4, '\0');
    qToBigEndian(quint32(line.baud), baud.data());
    const quint8 size = quint8(line.dataBits);
    const quint8 parity = parityCode(line.parity);
    const quint8 stop = stopCode(line.stopBits);
    const auto one = [](const QByteArray &v) { return v.size() == 1 ? quint8(v.at(0)) : 0; };
    const QList<Asked> asked = {
        {TelnetLink::SetBaudRate, baud, QStringLiteral("the baud rate %1").arg(line.baud),
         [](const QByteArray &v) {
             return v.size() == 4 ? QString::number(qFromBigEndian<quint32>(v.constData()))
                                  : bytesShown(v);
         }},
        {TelnetLink::SetDataSize, QByteArray(1, char(size)),
         QStringLiteral("the data bits %1").arg(size),
         [&](const QByteArray &v) {
             return v.size() == 1 ? QString::number(one(v)) : bytesShown(v);
         }},
        {TelnetLink::SetParity, QByteArray(1, char(parity)),
         QStringLiteral("the parity %1").arg(parityName(parity)),
         [&](const QByteArray &v) { return v.size() == 1 ? parityName(one(v)) : bytesShown(v); }},
        {TelnetLink::SetStopSize, QByteArray(1, char(stop)),
         QStringLiteral("the stop bits %1").arg(stopName(stop)),
         [&](const QByteArray &v) { return v.size() == 1 ? stopName(one(v)) : bytesShown(v); }},
    };
    answers.clear();
    confirming = true;
    const auto done = qScopeGuard([this] { confirming = false; });
    for (const Asked &a : asked)
        socket.write(TelnetLink::ComPortCommand(a.command, a.value));
    // No flow control, as over a local port; a server that refuses it (ser2net on a
    // pseudo-terminal) is no failure, so its answer is not judged.
    socket.write(TelnetLink::ComPortCommand(TelnetLink::SetControl, QByteArray(1, 1)));
    socket.flush();

    const auto answerTo = [this](quint8 command) -> const TelnetLink::ComPortAnswer * {
        for (qsizetype i = answers.size() - 1; i >= 0; --i)
            if (answers.at(i).command == command + TelnetLink::ServerOffset)
                return &answers.at(i);
        return nullptr;
    };
    waitFor(
        [&] {
            if (socketGone)
                return true;
            for (const Asked &a : asked)
                if (!answerTo(a.command))
                    return false;
            return true;
        },
        deadline);
    if (socketGone)
        throw Failure(
            QStringLiteral("%1 closed the connection: %2").arg(target.Name(), socketError));
    for (const Asked &a : asked) {
        const TelnetLink::ComPortAnswer *answer = answerTo(a.command);
        if (!answer)
            throw Failure(QStringLiteral("%1 did not confirm %2 within %3 s")
                              .arg(target.Name(), a.what, QString::number(timeoutMs / 1000.0)));
        if (answer->value != a.value)
            throw Failure(QStringLiteral("%1 did not take %2: it answered %3")
                              .arg(target.Name(), a.what, a.show(answer->value)));
    }
    // The settings as the server confirmed them: each answer is the value asked for.
    settings = modFunction::SettingsString(line);
    answers.clear();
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
    const QList<TelnetLink::ComPortAnswer> got = telnet.TakeAnswers();
    if (state == State::Opening || confirming)
        answers += got;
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

void NetComm::scheduleReceive() {
    if (receivePending)
        return;
    receivePending = true;
    QMetaObject::invokeMethod(this, &NetComm::deliverReceive, Qt::QueuedConnection);
}

void NetComm::deliverReceive() {
    receivePending = false;
    if (state != State::Open || rThreshold <= 0 || received.isEmpty())
        return;
    commEvent = CommEvReceive;
    emit OnComm();
}

void NetComm::reportLoss(const QString &description) {
    // Closed from the queue, not inside the socket's own notification; reported once.
    if (lossPending)
        return;
    lossPending = true;
    const quint32 lostOpen = generation;
    QMetaObject::invokeMethod(
        this,
        [this, description, lostOpen] {
            if (lostOpen != generation || state != State::Open)
                return;
            closeSocket();
            receivePending = false;
            commEvent = CommEventDeviceLost;
            emit Closed();
            emit OnComm();
            emit DeviceLost(description);
        },
        Qt::QueuedConnection);
}
