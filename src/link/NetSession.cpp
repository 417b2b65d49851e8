// The network port's RFC 2217 session: the telnet negotiation and the COM port option at the
// open, the line settings sent and confirmed, the modem lines. The connection itself and the
// line's data are NetComm.cpp's.

#include "NetComm.h"

#include "Failure.h"
#include "Seam.h"

void NetComm::SetSettings(const QByteArray &text) {
    ParseLineSettings(text); // a malformed string fails here, before anything is sent
    if (state == State::Open && !Lost() && target.mode == NetTarget::Mode::Rfc2217) {
        confirmSettings(text, Seam::NowMs() + timeoutMs);
        return;
    }
    settings = text;
}

void NetComm::applyModemLine(bool isRts, bool on) {
    if (target.mode == NetTarget::Mode::Rfc2217 && !Lost())
        send(ComPortClient::ModemLine(isRts, on));
}

void NetComm::negotiate(double deadline) {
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

void NetComm::confirmSettings(const QByteArray &text, double deadline) {
    send(comPort.Ask(ParseLineSettings(text)));
    waitFor([this] { return socketGone || comPort.Answered(); }, deadline);
    if (socketGone) {
        comPort.Reset();
        throw Failure(goneReason());
    }
    settings = comPort.Conclude(target.Name(), timeoutMs);
}
