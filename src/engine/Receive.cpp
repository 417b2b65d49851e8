// The receive path: gathering receptions ended by the quiet time, and the timed waits.

#include "Engine.h"

#include "Failure.h"
#include "ReceivedFrame.h"
#include "Seam.h"
#include "modResorce.h"

// "RD:" and the HEX rendering of a full reception fit 32,766 characters; one more would not.
static_assert(3 + 3 * Engine::MaxReception - 1 <= 32766);
static_assert(3 + 3 * (Engine::MaxReception + 1) - 1 > 32766);

void Engine::MSComm1_OnComm() {
    qint16 thresholdBefore = 1;
    Trapped(
        [&] {
            thresholdBefore = MSComm1.RThreshold();
            if (MSComm1.CommEvent() == CommEvReceive) {
                RecvBuffer = takeInput(MaxReception);
                MSComm1.SetRThreshold(0);
                // The reception ends once the line has been quiet for CharWait. Characters
                // that arrive during the quiet time are taken at once and start it again, so
                // it is counted from the last character, not from the read before it (a fixed
                // wait would end a paced frame up to twice CharWait after its last byte).
                double quietFrom = Seam::NowMs();
                for (;;) {
                    // A full reception ends at once; what follows stays waiting for the next.
                    if (RecvBuffer.size() >= MaxReception)
                        break;
                    // A port closed during the quiet time (the device went away, or the
                    // operator closed it) ends the reception with what came before.
                    if (!MSComm1.PortOpen())
                        break;
                    if (MSComm1.InBufferCount() > 0) {
                        RecvBuffer += takeInput(MaxReception - RecvBuffer.size());
                        quietFrom = Seam::NowMs();
                        continue;
                    }
                    if (Seam::NowMs() - quietFrom >= CharWait)
                        break;
                    Seam::DoEventsUntil(quietFrom + CharWait);
                }
                RecvData = RecvBuffer;
                window.ShowMonitor(RecvBuffer, QByteArrayLiteral("RD:"));
                MSComm1.SetRThreshold(1);
            }
            if (SendBusy)
                return; // the waiting transaction takes the reception from RecvData
            if (MSComm1.CommEvent() != CommEvReceive)
                return;
            Dispatch(RecvData);
        },
        // A failed gathering must not leave receive events switched off for good.
        [&] {
            MSComm1.SetInputLen(0);
            MSComm1.SetRThreshold(thresholdBefore);
        });
}

void Engine::Dispatch(const QByteArray &reception) {
    Response = reception;
    if (Response.isEmpty() ||
        modFunction::ControlCharacter(Response.at(0)) != modFunction::ControlAnswer::None ||
        Response.at(0) == 'W') {
        ShowStatus();
        return;
    }
    // The exchange would wait for a resend inside all the transactions under way: at the
    // bound the frame stays unanswered, as when the operator's send is refused.
    if (TransactionDepth >= MaxTransactionDepth) {
        Seam::Beep();
        return;
    }
    ResponseProcess();
    ShowStatus();
}

QByteArray Engine::takeInput(qsizetype room) {
    // The rest stays in the port's buffer and raises the next receive event. The room is
    // measured at each read: a transaction nested in the quiet time may replace RecvBuffer.
    MSComm1.SetInputLen(qint16(room));
    QByteArray got = MSComm1.Input();
    MSComm1.SetInputLen(0);
    return got;
}

void Engine::Wait(qint32 WaitTime) {
    Trapped([&] {
        const double start = Seam::NowMs();
        while (Seam::NowMs() - start < WaitTime)
            Seam::DoEventsUntil(start + WaitTime);
    });
}

QByteArray Engine::ReceiveWait(qint32 WaitTime) {
    QByteArray result;
    qint16 saved = 0;
    bool forced = false;
    Trapped(
        [&] {
            RecvBuffer.clear();
            RecvData.clear();
            saved = MSComm1.RThreshold();
            forced = true;
            if (saved == 0)
                MSComm1.SetRThreshold(1);
            const double start = Seam::NowMs();
            while (Seam::NowMs() - start < WaitTime && RecvBuffer.isEmpty())
                Seam::DoEventsUntil(start + WaitTime);
            result = RecvData;
            MSComm1.SetRThreshold(saved);
        },
        [&] {
            result.clear();
            if (forced)
                MSComm1.SetRThreshold(saved);
        });
    return result;
}
