#include "Rfc2217Session.h"

#include "Failure.h"
#include "Seam.h"

PortScheme Rfc2217Session::Scheme() {
    return {QStringLiteral("rfc2217://"), QStringLiteral("rfc2217://HOST:PORT"),
            &NetComm::ParseAddress, &Rfc2217Session::Make};
}

Rfc2217Session::Rfc2217Session(QObject *parent) : NetComm(parent) {
    connect(&lineReports, &LineReports::Line, this, &Rfc2217Session::LineEvent);
}

void Rfc2217Session::SetSettings(const QByteArray &text) {
    ParseLineSettings(text); // a malformed string fails here, before anything is sent
    if (state == State::Open && !Lost()) {
        confirmSettings(text, Seam::NowMs() + timeoutMs);
        return;
    }
    settings = text;
}

void Rfc2217Session::applyModemLine(bool isRts, bool on) {
    if (!Lost())
        send(ComPortClient::ModemLine(isRts, on));
}

void Rfc2217Session::startSession(double deadline) {
    negotiate(deadline);
    // Nothing from before the open is the line's (a banner, what the purge left).
    received.clear();
}

void Rfc2217Session::resetSession() {
    telnet = TelnetLink();
    comPort.Reset();
    lineReports.Reset();
}

void Rfc2217Session::flushSession() {
    lineReports.Flush(); // the repeats gathered
}

void Rfc2217Session::negotiate(double deadline) {
    // A server speaks first (its own options, or a refusal such as "Port already in use" and
    // its close). Our options sent into a connection the server has already closed would
    // draw a reset, and the reset drops its words before they are read: listen briefly first,
    // leaving what comes in the socket, so that our options still go first on the wire.
    // Once it has spoken, until it has been quiet a moment: a refusal and its close come
    // right behind the server's own options.
    holdReads = true;
    const double firstWordsBy = qMin(deadline, Seam::NowMs() + FirstWordMs);
    const double listenEnd = qMin(deadline, Seam::NowMs() + 2 * FirstWordMs);
    qint64 seen = 0;
    while (!socketGone) {
        const double until = seen > 0 ? qMin(listenEnd, Seam::NowMs() + QuietWordMs) : firstWordsBy;
        if (!waitFor([&] { return socketGone || socket.bytesAvailable() > seen; }, until))
            break;
        seen = socket.bytesAvailable();
    }
    holdReads = false;
    if (socketGone) {
        takeBytes(true); // its words, for the error
        failOpen(goneReason());
    }
    send(telnet.Start());
    takeBytes();
    const bool answered = waitFor(
        [this] { return socketGone || telnet.ComPortAccepted() || telnet.ComPortRefused(); },
        deadline);
    if (socketGone)
        failOpen(goneReason());
    if (telnet.ComPortRefused())
        failOpen(QStringLiteral("%1 refuses the COM port option (RFC 2217); is it a raw "
                                "port? Then open it as tcp://%1")
                     .arg(target.Name()));
    if (!answered)
        failOpen(QStringLiteral("%1 did not take the COM port option (RFC 2217) within %2 s; "
                                "a raw port opens as tcp://%1")
                     .arg(target.Name(), QString::number(timeoutMs / 1000.0)));
    send(ComPortClient::OpenCommands());
    try {
        confirmSettings(settings, deadline);
    } catch (const Failure &f) {
        failOpen(f.description);
    }
    // As a local port raises them; the answers are not judged.
    if (dtr)
        send(ComPortClient::ModemLine(false, true));
    if (rts)
        send(ComPortClient::ModemLine(true, true));
    if (socketGone)
        failOpen(goneReason());
}

void Rfc2217Session::confirmSettings(const QByteArray &text, double deadline) {
    send(comPort.Ask(ParseLineSettings(text)));
    waitFor([this] { return socketGone || comPort.Answered(); }, deadline);
    if (socketGone) {
        comPort.Reset();
        throw Failure(goneReason());
    }
    settings = comPort.Conclude(target.Name(), timeoutMs);
}

void Rfc2217Session::takeData(const QByteArray &data) {
    if (data.isEmpty())
        return;
    if (state == State::Opening)
        keepWords(data);
    lineBytes += data.size();
    // Before the open completes nothing is the line's.
    if (state == State::Open)
        received += data;
}

void Rfc2217Session::takeChunk(const QByteArray &chunk) {
    const QByteArray data = telnet.Feed(chunk);
    controlBytes += chunk.size() - data.size();
    takeData(data);
    if (!telnet.ProtocolError().isEmpty())
        return breakConnection(QStringLiteral("the server broke the telnet protocol: ") +
                               telnet.ProtocolError());
    send(telnet.TakeReplies());
    const bool wasSuspended = comPort.Suspended();
    for (const TelnetLink::ComPortAnswer &answer : telnet.TakeAnswers()) {
        const QString report = comPort.Take(answer);
        if (state != State::Open || Lost())
            continue;
        if (const quint8 errors = ComPortClient::LineErrorsOf(answer))
            emit LineErrors(errors);
        if (!report.isEmpty())
            lineReports.Take(report);
    }
    if (wasSuspended && !comPort.Suspended())
        sendHeld();
}
