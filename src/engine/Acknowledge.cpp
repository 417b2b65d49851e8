// The answer to a data frame that the unit sent on its own: ACK, NAK to ask again, DLE at last.

#include "Engine.h"

#include "Failure.h"
#include "modFunction.h"
#include "modResorce.h"

void Engine::ResponseProcess() {
    using namespace modResorce;
    const Nesting level(TransactionDepth);
    Trapped(
        [&] {
            ResponseOK = true;
            SendBusy = true;
            for (;;) {
                if (HeaderOn != 0 && !Response.isEmpty() && !Response.startsWith(HeaderCode)) {
                    ResponseOK = false;
                    break;
                }
                if (modFunction::CheckBCC(Response))
                    break;
                window.ShowMonitor(QByteArrayLiteral("   <BCC Error>"), QByteArray());
                ++RetryCount;
                if (RetryCount >= RetryMax) {
                    ResponseOK = false;
                    window.ShowMonitor(DLE, QByteArrayLiteral("SD:"));
                    MSComm1.Output(DLE);
                    break;
                }
                if (HeaderOn == 0) {
                    ResponseOK = false;
                    break;
                }
                window.ShowMonitor(NAK, QByteArrayLiteral("SD:"));
                MSComm1.Output(NAK);
                Response = ReceiveWait(ResponseWait);
                if (Response.isEmpty()) {
                    ResponseOK = false;
                    break;
                }
            }
            SendBusy = false;
            if (ResponseOK) {
                window.ShowMonitor(ACK, QByteArrayLiteral("SD:"));
                MSComm1.Output(ACK);
            }
            if (RetryCount >= RetryMax) {
                ResponseOK = false;
                StatusMessage = "Communication Data Error\r\nNAK send over flow";
            }
            RetryCount = 0;
        },
        // A failed exchange must not leave the line owned or its failures counted.
        [&] {
            SendBusy = false;
            RetryCount = 0;
        });
}
