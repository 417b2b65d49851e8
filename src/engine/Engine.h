#pragma once
// The transaction engine: the exchange with the unit. It owns the window-level transaction
// state and reaches the window only through EngineWindow and the Seam.

#include "EngineWindow.h"
#include "SerialService.h"

#include <QByteArray>
#include <QtGlobal>

class Engine {
public:
    Engine(SerialService &comm, EngineWindow &window) : MSComm1(comm), window(window) {}

    // The most characters one reception holds. A line that never goes quiet (a unit at another
    // baud rate, a floating wire, an adapter echoing a loopback) would otherwise gather without
    // end; a reception this long ends as if the quiet time had run out, and the characters after
    // it start the next one. It is the longest reception whose HEX monitor line ("RD:" and three
    // characters a byte, less the last blank) stays within the 32,766 characters that the
    // codec's 16-bit positions reach, so every reception is shown in either view. A unit's
    // frames (card data of three tracks, a few hundred characters) are far shorter.
    static constexpr qsizetype MaxReception = 10921;

    QByteArray StatusMessage;
    QByteArray RecvBuffer;
    QByteArray RecvData;
    QByteArray Response;
    qint16 CharWait = 0;
    quint8 RetryMax = 0;
    quint8 RetryCount = 0;
    bool ResponseOK = false;
    bool SendBusy = false;

    // The receive handler of the service's OnComm event.
    void MSComm1_OnComm();
    // Lets WaitTime milliseconds pass while events keep being processed.
    void Wait(qint16 WaitTime);
    // The reception that completes within WaitTime milliseconds, or empty.
    QByteArray ReceiveWait(qint16 WaitTime);
    // Sends one command frame, repeating on NAK, and reports the outcome.
    void SendProcess(const QByteArray &frame);
    // Writes the outcome of the last exchange on the message line.
    void ShowStatus();
    // Checks and answers a data frame that the unit sent on its own (in Response).
    void ResponseProcess();

private:
    // The characters waiting, at most room of them (1 .. MaxReception).
    QByteArray takeInput(qsizetype room);

    SerialService &MSComm1;
    EngineWindow &window;
};
