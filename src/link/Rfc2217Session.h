#pragma once
// The network port that speaks Telnet with the COM port option ("rfc2217://HOST:PORT") over
// NetComm's connection: the telnet negotiation and the COM port option at the open, the line
// settings sent and confirmed, the modem lines, the server's flow control and what the line
// reports on its own (TelnetLink, ComPortClient, LineReports). Nothing from before the open is
// the line's. A telnet subnegotiation has a bound, and answers that nobody asked for are not
// kept.

#include "ComPortClient.h"
#include "LineReports.h"
#include "NetComm.h"
#include "TelnetLink.h"

class Rfc2217Session : public NetComm {
    Q_OBJECT
public:
    // rfc2217://HOST:PORT.
    static PortScheme Scheme();
    static std::unique_ptr<CommTransport> Make() { return std::make_unique<Rfc2217Session>(); }

    explicit Rfc2217Session(QObject *parent = nullptr);

    // While open: sends the line settings and waits for the server to confirm; Settings() is
    // then the settings as the server confirmed them.
    void SetSettings(const QByteArray &settings) override;

private:
    void startSession(double deadline) override;
    void resetSession() override;
    void flushSession() override;
    QByteArray encode(const QByteArray &bytes) const override { return telnet.EncodeData(bytes); }
    void takeChunk(const QByteArray &chunk) override;
    void takeData(const QByteArray &data) override;
    // The server sent FLOWCONTROL-SUSPEND and has not resumed.
    bool held() const override { return comPort.Suspended(); }
    void applyModemLine(bool rts, bool on) override;

    void negotiate(double deadline);
    void confirmSettings(const QByteArray &text, double deadline);

    // How long the open listens for the server's first words before it sends its own.
    static constexpr int FirstWordMs = 100;
    // How long the server is quiet after its first words before the open speaks.
    static constexpr int QuietWordMs = 20;

    TelnetLink telnet;
    ComPortClient comPort;
    LineReports lineReports;
};
