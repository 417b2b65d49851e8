// The command transaction: send, repeat on NAK, classify the answer, report it.

#include "Engine.h"

#include "Failure.h"
#include "Seam.h"
#include "WidgetText.h"
#include "modResorce.h"

namespace {
bool isNak(const QByteArray &answer) {
    using modResorce::NAK;
    return answer == NAK || answer == NAK + '\r';
}
} // namespace

void Engine::SendProcess(const QByteArray &frame) {
    using namespace modResorce;
    if (TransactionDepth >= MaxTransactionDepth) {
        // No box: one per refused press would pile up in the same way.
        Seam::Beep();
        return;
    }
    const Nesting level(TransactionDepth);
    Trapped(
        [&] {
            StatusMessage.clear();
            SendBusy = true;
            quint8 attempts = 0;
            QByteArray answer;
            while (attempts < RetryMax) {
                window.ShowMonitor(frame, QByteArrayLiteral("SD:"));
                MSComm1.Output(frame);
                answer = ReceiveWait(ResponseWait);
                Response = answer;
                Seam::DoEvents();
                if (!isNak(answer))
                    break;
                ++attempts;
            }
            SendBusy = false;
            ResponseOK = false;
            if (isNak(answer)) {
                StatusMessage = "[NAK] Received";
            } else if (answer == CAN) {
                StatusMessage = "[CAN] Received";
            } else if (answer == DLE) {
                StatusMessage = "[DLE] Received";
            } else if (answer.isEmpty()) {
                StatusMessage = "No response";
            } else {
                StatusMessage = "Command and response OK";
                ResponseOK = true;
            }
            if (attempts < RetryMax) {
                ShowStatus();
                return;
            }
            StatusMessage = "Communication Data Error. Data send over flow.\r\n" + StatusMessage;
            window.SetMessage("Status : " + StatusMessage);
            Seam::MsgBox(WidgetText(StatusMessage), QStringLiteral("Communication Error"),
                         Seam::Icon::Exclamation);
        },
        // A refused write must not leave the line owned: later data frames still get answers.
        [&] { SendBusy = false; });
}

qsizetype Engine::ResponseCodeIndex(const QByteArray &response) {
    const QByteArray &header = modResorce::HeaderCode;
    const qsizetype position = response.indexOf(header) + 1; // 1-based, 0 when absent
    return position + header.size() - 1;
}

void Engine::ShowStatus() {
    Trapped([&] {
        if (!ResponseOK) {
            window.SetMessage("Status : Communication error.  " + StatusMessage);
            Seam::Beep();
            return;
        }
        const qsizetype codeAt = ResponseCodeIndex(Response);
        const QByteArray code = codeAt < Response.size() ? Response.mid(codeAt, 1) : QByteArray();
        if (code == "A")
            StatusMessage = "Read response";
        else if (code == "B")
            StatusMessage = "Read data and card hold";
        else if (code == "C")
            StatusMessage = "Write verify response";
        else if (code == "W")
            StatusMessage = "Write verify start";
        else if (code == "D")
            StatusMessage = "Write data and card hold";
        else if (code == "s")
            StatusMessage = "EEPROM Data response";
        window.SetMessage("Status : " + StatusMessage);
    });
}
