#pragma once
// The client side of the COM port option (RFC 2217) as a small state machine: what it asked the
// server to set and which answers it still waits for. It turns settings into commands and
// answers into a verdict; the connection and the telnet layer belong to NetComm and TelnetLink.

#include "LineSettings.h"
#include "TelnetLink.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

class ComPortClient {
public:
    enum class State {
        Idle,       // nothing asked: answers that come are not kept
        Confirming, // settings asked, answers awaited
    };

    State Current() const { return state; }

    // The commands that set the line to these settings (and no flow control); from now the
    // answers to them are awaited.
    QByteArray Ask(const LineSettings &line);
    // One answer from the server; an answer to nothing asked is dropped.
    void Take(const TelnetLink::ComPortAnswer &answer);
    // Every asked setting has its answer.
    bool Answered() const;
    // Ends the wait: the settings text as the server confirmed them, or a Failure that names
    // the setting it did not confirm (within timeoutMs) or did not take. server is HOST:PORT.
    QByteArray Conclude(const QString &server, int timeoutMs);
    // Forgets what was asked (an open that failed, a closed connection).
    void Reset();

private:
    // The line settings as they are asked, in this order, and what the server answered.
    enum Setting { Baud, DataSize, Parity, StopSize, Settings };
    static constexpr std::array<quint8, Settings> commands = {
        TelnetLink::SetBaudRate, TelnetLink::SetDataSize, TelnetLink::SetParity,
        TelnetLink::SetStopSize};

    State state = State::Idle;
    LineSettings asked{9600, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    std::array<QByteArray, Settings> values;
    std::array<std::optional<QByteArray>, Settings> answers;
};
