#pragma once
// The transaction engine: the exchange with the unit. It owns the window-level transaction
// state and reaches the window only through EngineWindow and the Seam.

#include "EngineWindow.h"
#include "SerialService.h"
#include "TransactionResult.h"
#include "modResorce.h"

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
    // The start-up values of CharWait and RetryMax, the same for every front end.
    static constexpr qint16 StartCharWait = 80; // ms of quiet that end a reception
    static constexpr quint8 StartRetryMax = 3;  // sends of one frame, the NAK resends included
    quint8 RetryCount = 0;
    bool ResponseOK = false;
    bool SendBusy = false;
    // What became of the last command transaction (SendProcess), set before its status is
    // shown, so that a front end reading it from SetMessage or a box sees this one.
    TransactionResult Result;

    // A reception ends at MaxReception without the quiet time; an answer longer than that comes
    // in several. Set, SendProcess takes the receptions that follow a cut one at once (within
    // CharWait) as the rest of its answer, up to the longest frame (modFunction::MaxFrameLength),
    // so that a front end that judges the answer as one frame (kxpz-run) gets all of it; the
    // monitor still shows each reception. The window leaves it unset: each reception is its own.
    bool JoinCutAnswers = false;

    // Transactions (command sends and data-frame exchanges) under way, each one inside the wait
    // of the one before: the waits process window events, so a send started while a transaction
    // waits runs inside it, on the same stack, until it ends.
    int TransactionDepth = 0;
    // At this depth a further send writes nothing and only beeps, and a data frame that the unit
    // sends on its own is shown but neither examined nor answered. The stack one level takes (a
    // send inside the wait of the one before), measured: Enter from the X server 2.6 KB, a click
    // 4.4 KB (5.7 and 7.4 KB under AddressSanitizer); from the event queue 2.0 to 3.1 KB (5.1
    // to 6.1 KB); a reception gathered inside a level adds about 0.2 KB. The main thread's stack
    // is 8 MiB (the usual ulimit -s of 8192 KiB), which without a bound overflowed after about
    // 3,200 nested Enter presses or 1,900 clicks (1,100 under AddressSanitizer). 100 levels
    // take under a tenth of it and leave the deepest level room for what it still does (laying
    // out a monitor line, a message box). An operator nests a few sends by hand; a held key's
    // auto-repeat reaches 100 in about 3 s.
    static constexpr int MaxTransactionDepth = 100;

    // The start-up state that the window and kxpz-run share: the module's link settings,
    // framing, answer time and control characters, then CharWait and RetryMax.
    void LoadStartupDefaults() {
        modResorce::LoadCommSetDefaults();
        modResorce::LoadFramingDefaults();
        LoadEngineDefaults();
    }
    // CharWait and RetryMax only, for a caller that has set the module's state already.
    void LoadEngineDefaults() {
        CharWait = StartCharWait;
        RetryMax = StartRetryMax;
    }

    // The receive handler of the service's OnComm event.
    void MSComm1_OnComm();
    // Lets WaitTime milliseconds pass while events keep being processed.
    void Wait(qint32 WaitTime);
    // The reception that completes within WaitTime milliseconds, or empty.
    QByteArray ReceiveWait(qint32 WaitTime);
    // Sends one command frame, repeating on NAK, and reports the outcome (also in Result).
    void SendProcess(const QByteArray &frame);
    // Writes the outcome of the last exchange on the message line.
    void ShowStatus();
    // Checks and answers a data frame that the unit sent on its own (in Response).
    void ResponseProcess();
    // What the receive handler does with a reception that no transaction owns: ShowStatus
    // alone for a control character, "W" or nothing; ResponseProcess and ShowStatus for
    // anything else. kxpz-run also hands it a data frame that came right after an answer.
    void Dispatch(const QByteArray &reception);

private:
    // Counts one transaction for as long as it runs, however it ends.
    class Nesting {
    public:
        explicit Nesting(int &depth) : depth(depth) { ++depth; }
        ~Nesting() { --depth; }
        Nesting(const Nesting &) = delete;
        Nesting &operator=(const Nesting &) = delete;

    private:
        int &depth;
    };
    // The characters waiting, at most room of them (1 .. MaxReception).
    QByteArray takeInput(qsizetype room);
    // answer and, while its last reception was cut at MaxReception, the receptions after it.
    QByteArray joinCut(QByteArray answer);

    SerialService &MSComm1;
    EngineWindow &window;
};
