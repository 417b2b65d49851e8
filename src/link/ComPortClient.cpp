#include "ComPortClient.h"

#include "Failure.h"

#include <QStringList>
#include <QtEndian>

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

QString bytesShown(const QByteArray &v) {
    return v.isEmpty() ? QStringLiteral("nothing")
                       : QString::fromLatin1(v.toHex(' ').toUpper()).prepend("bytes ");
}

quint8 one(const QByteArray &v) {
    return v.size() == 1 ? quint8(v.at(0)) : 0;
}

} // namespace

QByteArray ComPortClient::Ask(const LineSettings &line) {
    asked = line;
    QByteArray baud(4, '\0');
    qToBigEndian(quint32(line.baud), baud.data());
    values = {baud, QByteArray(1, char(quint8(line.dataBits))),
              QByteArray(1, char(parityCode(line.parity))),
              QByteArray(1, char(stopCode(line.stopBits)))};
    answers = {};
    state = State::Confirming;
    QByteArray out;
    for (int s = 0; s < Settings; ++s)
        out += TelnetLink::ComPortCommand(commands[s], values[s]);
    // No flow control, as over a local port; a server that refuses it (ser2net on a
    // pseudo-terminal) is no failure, so its answer is not judged.
    out += TelnetLink::ComPortCommand(TelnetLink::SetControl, QByteArray(1, 1));
    return out;
}

QByteArray ComPortClient::OpenCommands() {
    return TelnetLink::ComPortCommand(TelnetLink::SetLineStateMask,
                                      QByteArray(1, char(LineErrors))) +
           TelnetLink::ComPortCommand(TelnetLink::SetModemStateMask,
                                      QByteArray(1, char(ModemDrops))) +
           TelnetLink::ComPortCommand(TelnetLink::PurgeData, QByteArray(1, 3));
}

QByteArray ComPortClient::ModemLine(bool rts, bool on) {
    const quint8 value = rts ? (on ? 11 : 12) : (on ? 8 : 9);
    return TelnetLink::ComPortCommand(TelnetLink::SetControl, QByteArray(1, char(value)));
}

QString ComPortClient::Take(const TelnetLink::ComPortAnswer &answer) {
    const quint8 command = answer.command >= TelnetLink::ServerOffset
                               ? quint8(answer.command - TelnetLink::ServerOffset)
                               : answer.command;
    switch (command) {
    case TelnetLink::FlowControlSuspend:
        suspended = true;
        return QString();
    case TelnetLink::FlowControlResume:
        suspended = false;
        return QString();
    case TelnetLink::NotifyLineState:
        return answer.value.size() == 1 ? LineStateText(quint8(answer.value.at(0))) : QString();
    case TelnetLink::NotifyModemState:
        return answer.value.size() == 1 ? ModemStateText(quint8(answer.value.at(0))) : QString();
    default:
        break;
    }
    if (state != State::Confirming || answer.command < TelnetLink::ServerOffset)
        return QString();
    // The last answer to a setting is the one that counts.
    for (int s = 0; s < Settings; ++s)
        if (command == commands[s])
            answers[s] = answer.value;
    return QString();
}

quint8 ComPortClient::LineErrorsOf(const TelnetLink::ComPortAnswer &answer) {
    if (answer.command != TelnetLink::ServerOffset + TelnetLink::NotifyLineState ||
        answer.value.size() != 1)
        return 0;
    return quint8(answer.value.at(0)) & LineErrors;
}

QString ComPortClient::LineStateText(quint8 state) {
    QStringList errors;
    if (state & FramingError)
        errors << QStringLiteral("framing error");
    if (state & ParityError)
        errors << QStringLiteral("parity error");
    if (state & Overrun)
        errors << QStringLiteral("overrun");
    if (state & Break)
        errors << QStringLiteral("break");
    return errors.isEmpty() ? QString()
                            : QStringLiteral("Line state : ") + errors.join(QStringLiteral(", "));
}

QString ComPortClient::ModemStateText(quint8 state) {
    // A drop is a change (the delta bit) to off; a report of the state alone changes nothing.
    QStringList drops;
    if ((state & 0x08) && !(state & 0x80))
        drops << QStringLiteral("carrier detect");
    if ((state & 0x02) && !(state & 0x20))
        drops << QStringLiteral("DSR");
    return drops.isEmpty() ? QString()
                           : QStringLiteral("Modem state : ") +
                                 drops.join(QStringLiteral(" and ")) + QStringLiteral(" dropped");
}

bool ComPortClient::Answered() const {
    for (const auto &a : answers)
        if (!a)
            return false;
    return true;
}

void ComPortClient::Reset() {
    state = State::Idle;
    suspended = false;
    answers = {};
}

QByteArray ComPortClient::Conclude(const QString &server, int timeoutMs) {
    state = State::Idle;
    const quint8 size = quint8(asked.dataBits);
    const quint8 parity = parityCode(asked.parity);
    const quint8 stop = stopCode(asked.stopBits);
    const std::array<QString, Settings> what = {
        QStringLiteral("the baud rate %1").arg(asked.baud),
        QStringLiteral("the data bits %1").arg(size),
        QStringLiteral("the parity %1").arg(parityName(parity)),
        QStringLiteral("the stop bits %1").arg(stopName(stop))};
    // An answer's value in words.
    const auto show = [](int s, const QByteArray &v) {
        if (s == Baud)
            return v.size() == 4 ? QString::number(qFromBigEndian<quint32>(v.constData()))
                                 : bytesShown(v);
        if (v.size() != 1)
            return bytesShown(v);
        if (s == DataSize)
            return QString::number(one(v));
        return s == Parity ? parityName(one(v)) : stopName(one(v));
    };
    for (int s = 0; s < Settings; ++s) {
        if (!answers[s])
            throw Failure(QStringLiteral("%1 did not confirm %2 within %3 s")
                              .arg(server, what[s], QString::number(timeoutMs / 1000.0)));
        if (*answers[s] != values[s])
            throw Failure(QStringLiteral("%1 did not take %2: it answered %3")
                              .arg(server, what[s], show(s, *answers[s])));
    }
    // The settings as the server confirmed them: each answer is the value asked for.
    return LineSettingsString(asked);
}
