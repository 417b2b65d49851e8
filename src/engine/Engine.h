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

    QByteArray StatusMessage;
    QByteArray RecvBuffer;
    QByteArray RecvData;
    QByteArray Response;
    qint16 CharWait = 0;
    quint8 RetryMax = 0;
    quint8 RetryCount = 0;
    bool ResponseOK = false;
    bool SendBusy = false;

    // Transactions (command sends and data-frame exchanges) under way, each one inside the wait
    // of the one before: the waits process window events, so a send started while a transaction
    // waits runs inside it, on the same stack, until it ends.
    int TransactionDepth = 0;
    // At this depth a further send writes nothing and only beeps, and a data frame that the unit
    // sends on its own is shown but neither examined nor answered. One level (a send started by
    // Enter, a click or a double click inside the wait of the one before) was measured at 2.0 to
    // 3.1 KB of stack, 5.1 to 6.1 KB under AddressSanitizer, with a reception gathered in the
    // level about 0.2 KB more. Presses from the X server take more: without a bound the program
    // overflowed its stack after about 3,200 nested Enter presses and 1,900 clicks (2.6 and
    // 4.4 KB a level). The main thread's stack is 8 MiB (the usual ulimit -s of 8192 KiB): 100
    // levels take under a tenth of it, and leave the deepest level room for what it still does
    // (laying out a monitor line, a message box).
    // An operator nests a few sends by hand; a held key's auto-repeat reaches 100 in 3 s.
    static constexpr int MaxTransactionDepth = 100;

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

    SerialService &MSComm1;
    EngineWindow &window;
};
