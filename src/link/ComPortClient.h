#pragma once
// The client side of the COM port option (RFC 2217) as a small state machine: what it asked the
// server to set and which answers it still waits for, whether the server has suspended our
// sending, and what the line reports on its own. It turns settings into commands and answers
// into a verdict; the connection and the telnet layer belong to Rfc2217Session (over NetComm) and
// TelnetLink.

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

    // The commands that open the session, before the settings: the line and modem state
    // reports wanted (line errors and break; carrier detect and DSR), and the server's buffers
    // purged, so that nothing from before the open reaches the line or the unit.
    static QByteArray OpenCommands();
    // RTS (rts) or DTR on or off. A server that refuses or ignores it (ser2net on a
    // pseudo-terminal) is no failure: its answer is not judged.
    static QByteArray ModemLine(bool rts, bool on);

    // The commands that set the line to these settings (and no flow control); from now the
    // answers to them are awaited.
    QByteArray Ask(const LineSettings &line);
    // One answer or report from the server; an answer to nothing asked is dropped. Returns what
    // a line or modem state report says, worded for the monitor, or nothing.
    QString Take(const TelnetLink::ComPortAnswer &answer);
    // The server asked us to stop sending (FLOWCONTROL-SUSPEND) and has not resumed.
    bool Suspended() const { return suspended; }
    // Every asked setting has its answer.
    bool Answered() const;
    // Ends the wait: the settings text as the server confirmed them, or a Failure that names
    // the setting it did not confirm (within timeoutMs) or did not take. server is HOST:PORT.
    QByteArray Conclude(const QString &server, int timeoutMs);
    // Forgets what was asked (an open that failed, a closed connection).
    void Reset();

    // What a line state (framing, parity, overrun, break) or a modem state report (carrier
    // detect or DSR dropped) says, or nothing for a report without any of them.
    static QString LineStateText(quint8 state);
    static QString ModemStateText(quint8 state);
    // The reports asked for: line state bits 1-4, modem state CD and DSR with their changes.
    enum : quint8 { LineErrors = 0x1E, ModemDrops = 0xAA };
    // The line errors of a line state report, each a bit of it.
    enum LineError : quint8 {
        Overrun = 0x02,
        ParityError = 0x04,
        FramingError = 0x08,
        Break = 0x10
    };
    // The line errors that an answer reports (none for anything but a line state report).
    static quint8 LineErrorsOf(const TelnetLink::ComPortAnswer &answer);

private:
    // The line settings as they are asked, in this order, and what the server answered.
    enum Setting { Baud, DataSize, Parity, StopSize, Settings };
    static constexpr std::array<quint8, Settings> commands = {
        TelnetLink::SetBaudRate, TelnetLink::SetDataSize, TelnetLink::SetParity,
        TelnetLink::SetStopSize};

    State state = State::Idle;
    bool suspended = false;
    LineSettings asked = DefaultLine();
    std::array<QByteArray, Settings> values;
    std::array<std::optional<QByteArray>, Settings> answers;
};
