#pragma once
// The client side of a Telnet connection carrying a serial line (RFC 854, 855, 856, 2217):
// option negotiation, subnegotiation and the escaping of 0xFF. It only turns bytes into bytes;
// the socket belongs to NetComm. Nothing of Telnet itself ever leaves Feed as line data.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>

class TelnetLink {
public:
    enum : quint8 {
        SE = 240,
        NOP = 241,
        SB = 250,
        WILL = 251,
        WONT = 252,
        DO = 253,
        DONT = 254,
        IAC = 255,
    };
    enum : quint8 { OptBinary = 0, OptSuppressGoAhead = 3, OptComPort = 44 };
    // COM port option commands from the client; the server answers with the same code + 100.
    enum : quint8 {
        SetBaudRate = 1,
        SetDataSize = 2,
        SetParity = 3,
        SetStopSize = 4,
        SetControl = 5,
        NotifyLineState = 6,
        NotifyModemState = 7,
        FlowControlSuspend = 8,
        FlowControlResume = 9,
        SetLineStateMask = 10,
        SetModemStateMask = 11,
        PurgeData = 12,
        ServerOffset = 100,
    };
    // The longest subnegotiation taken: a COM port answer is a few bytes (a signature, which
    // is never asked for, a few dozen). A longer one is a protocol error, not a buffer to grow.
    static constexpr qsizetype MaxSubnegotiation = 64;

    // A COM port subnegotiation from the server: its command code (>= 100) and value bytes.
    struct ComPortAnswer {
        quint8 command;
        QByteArray value;
    };

    // The requests that open the session: binary both ways, and the COM port option.
    QByteArray Start();

    // Takes bytes from the connection and returns the line's data among them. Replies to the
    // server's negotiation wait in TakeReplies, COM port answers in TakeAnswers. After a
    // protocol error nothing more is taken.
    QByteArray Feed(const QByteArray &bytes);
    // What broke the protocol (empty while nothing did).
    QString ProtocolError() const { return protocolError; }
    QByteArray TakeReplies();
    QList<ComPortAnswer> TakeAnswers();

    // The line's data as it goes on the connection: 0xFF doubled, and CR followed by NUL while
    // the client does not send in binary.
    QByteArray EncodeData(const QByteArray &data) const;
    // IAC SB COM-PORT-OPTION command value IAC SE, with 0xFF in the value doubled.
    static QByteArray ComPortCommand(quint8 command, const QByteArray &value);

    // The server accepted (DO) or refused (DONT) the COM port option.
    bool ComPortAccepted() const { return us[OptComPort].on; }
    bool ComPortRefused() const { return comPortRefused; }
    bool BinaryOut() const { return us[OptBinary].on; }
    bool BinaryIn() const { return him[OptBinary].on; }

private:
    struct Option {
        bool on = false;
        bool asked = false; // our request is waiting for its answer
    };
    static bool weAccept(quint8 option);
    static bool heMay(quint8 option);
    void reply(quint8 verb, quint8 option);
    void negotiate(quint8 verb, quint8 option);
    void endSubnegotiation();

    enum class State { Data, Iac, Verb, Sub, SubIac };
    State state = State::Data;
    quint8 verb = 0;
    QByteArray sub;
    bool crSeen = false; // the last data byte was CR, so a NUL after it is padding
    std::array<Option, 256> us{};
    std::array<Option, 256> him{};
    bool comPortRefused = false;
    QString protocolError;
    QByteArray replies;
    QList<ComPortAnswer> answers;
};
