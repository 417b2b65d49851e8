#include "TelnetLink.h"

QByteArray TelnetLink::Start() {
    us[OptBinary].asked = true;
    him[OptBinary].asked = true;
    us[OptComPort].asked = true;
    QByteArray out;
    for (const auto &[v, o] :
         {std::pair<quint8, quint8>{WILL, OptBinary}, {DO, OptBinary}, {WILL, OptComPort}}) {
        out += char(IAC);
        out += char(v);
        out += char(o);
    }
    return out;
}

bool TelnetLink::weAccept(quint8 option) {
    return option == OptBinary || option == OptSuppressGoAhead || option == OptComPort;
}

bool TelnetLink::heMay(quint8 option) {
    // Not ECHO: the line's bytes must come back only from the unit.
    return option == OptBinary || option == OptSuppressGoAhead;
}

void TelnetLink::reply(quint8 v, quint8 option) {
    replies += char(IAC);
    replies += char(v);
    replies += char(option);
}

// Each side answers a request only when it changes the option's state, and never answers an
// answer to its own request, so that negotiation cannot loop.
void TelnetLink::negotiate(quint8 v, quint8 option) {
    switch (v) {
    case WILL: {
        Option &o = him[option];
        if (o.on) {
            o.asked = false;
        } else if (heMay(option)) {
            o.on = true;
            if (!o.asked)
                reply(DO, option);
            o.asked = false;
        } else {
            o.asked = false;
            reply(DONT, option);
        }
        break;
    }
    case WONT: {
        Option &o = him[option];
        if (o.on) {
            o.on = false;
            reply(DONT, option);
        }
        o.asked = false;
        break;
    }
    case DO: {
        Option &o = us[option];
        if (o.on) {
            o.asked = false;
        } else if (weAccept(option)) {
            o.on = true;
            if (!o.asked)
                reply(WILL, option);
            o.asked = false;
        } else {
            reply(WONT, option);
        }
        break;
    }
    case DONT: {
        Option &o = us[option];
        if (option == OptComPort)
            comPortRefused = true;
        if (o.on) {
            o.on = false;
            reply(WONT, option);
        }
        o.asked = false;
        break;
    }
    default:
        break;
    }
}

void TelnetLink::endSubnegotiation() {
    if (sub.size() >= 2 && quint8(sub.at(0)) == OptComPort)
        answers.append({quint8(sub.at(1)), sub.mid(2)});
    sub.clear();
}

QByteArray TelnetLink::Feed(const QByteArray &bytes) {
    QByteArray data;
    for (const char c : bytes) {
        if (!protocolError.isEmpty())
            break;
        const quint8 b = quint8(c);
        switch (state) {
        case State::Data:
            if (b == IAC) {
                state = State::Iac;
            } else if (b == 0 && crSeen && !him[OptBinary].on) {
                crSeen = false; // CR NUL is a bare CR
            } else {
                crSeen = b == '\r';
                data += c;
            }
            break;
        case State::Iac:
            state = State::Data;
            if (b == IAC) {
                crSeen = false;
                data += c;
            } else if (b == WILL || b == WONT || b == DO || b == DONT) {
                verb = b;
                state = State::Verb;
            } else if (b == SB) {
                sub.clear();
                state = State::Sub;
            }
            // Any other command (NOP, data mark, go ahead, ...) carries no line data.
            break;
        case State::Verb:
            negotiate(verb, b);
            state = State::Data;
            break;
        case State::Sub:
            if (b == IAC)
                state = State::SubIac;
            else
                sub += c;
            break;
        case State::SubIac:
            if (b == IAC) {
                sub += c;
                state = State::Sub;
            } else if (b == SE) {
                endSubnegotiation();
                state = State::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; take the command.
                sub.clear();
                state = State::Iac;
                Feed(QByteArray(1, char(b))); // never data: Iac state consumes it
            }
            break;
        }
        if (sub.size() > MaxSubnegotiation) {
            protocolError =
                QStringLiteral("a subnegotiation longer than %1 bytes").arg(MaxSubnegotiation);
            sub.clear();
        }
    }
    return data;
}

QByteArray TelnetLink::TakeReplies() {
    QByteArray out;
    out.swap(replies);
    return out;
}

QList<TelnetLink::ComPortAnswer> TelnetLink::TakeAnswers() {
    QList<ComPortAnswer> out;
    out.swap(answers);
    return out;
}

QByteArray TelnetLink::EncodeData(const QByteArray &data) const {
    QByteArray out;
    out.reserve(data.size() + 8);
    const bool binary = us[OptBinary].on;
    for (const char c : data) {
        out += c;
        if (quint8(c) == IAC)
            out += c;
        else if (c == '\r' && !binary)
            out += '\0';
    }
    return out;
}

QByteArray TelnetLink::ComPortCommand(quint8 command, const QByteArray &value) {
    QByteArray out;
    out += char(IAC);
    out += char(SB);
    out += char(OptComPort);
    out += char(command);
    for (const char c : value) {
        out += c;
        if (quint8(c) == IAC)
            out += c;
    }
    out += char(IAC);
    out += char(SE);
    return out;
}
