// The command transaction: send, repeat on NAK, classify the answer, report it.

#include "Engine.h"

#include "Failure.h"
#include "ReceivedFrame.h"
#include "Seam.h"
#include "WidgetText.h"
#include "modFunction.h"
#include "modResorce.h"

namespace {
using Outcome = TransactionResult::Outcome;

QByteArray answerText(Outcome answer) {
    switch (answer) {
    case Outcome::NakOverflow:
        return "[NAK] Received";
    case Outcome::Can:
        return "[CAN] Received";
    case Outcome::Dle:
        return "[DLE] Received";
    case Outcome::NoResponse:
        return "No response";
    case Outcome::Answered:
        return "Command and response OK";
    case Outcome::None:
    case Outcome::Refused:
    case Outcome::Failed:
        break;
    }
    return QByteArray();
}
} // namespace

TransactionResult::Outcome TransactionResult::Classify(const QByteArray &answer) {
    using modFunction::ControlAnswer;
    switch (modFunction::ControlAnswerOf(answer)) {
    case ControlAnswer::Nak:
        return Outcome::NakOverflow;
    case ControlAnswer::Can:
        return Outcome::Can;
    case ControlAnswer::Dle:
        return Outcome::Dle;
    default:
        return answer.isEmpty() ? Outcome::NoResponse : Outcome::Answered;
    }
}

QByteArray TransactionResult::StatusText() const {
    if (outcome == Outcome::NakOverflow)
        return "Communication Data Error. Data send over flow.\r\n" + answerText(lastAnswer);
    return answerText(outcome);
}

void Engine::SendProcess(const QByteArray &frame) {
    using namespace modResorce;
    if (TransactionDepth >= MaxTransactionDepth) {
        // No box: one per refused press would pile up in the same way.
        Seam::Beep();
        Result = TransactionResult{};
        Result.outcome = Result.lastAnswer = Outcome::Refused;
        Result.reason.kind = TransactionResult::Reason::Kind::Nested;
        return;
    }
    const Nesting level(TransactionDepth);
    TransactionResult result;
    // Every failure trapped while the transaction runs is its reason, whichever trap caught it.
    const FailureWatch failures;
    const auto noteReason = [&](TransactionResult &r) {
        if (failures.Any())
            r.reason = {TransactionResult::Reason::Kind::Trapped, failures.Last()};
    };
    Trapped(
        [&] {
            StatusMessage.clear();
            SendBusy = true;
            quint8 attempts = 0;
            QByteArray answer;
            while (attempts < RetryMax) {
                window.ShowMonitor(frame, QByteArrayLiteral("SD:"));
                MSComm1.Output(frame);
                ++result.sends;
                answer = ReceiveWait(ResponseWait);
                if (JoinCutAnswers)
                    answer = joinCut(answer);
                Response = answer;
                Seam::DoEvents();
                if (TransactionResult::Classify(answer) != Outcome::NakOverflow)
                    break;
                ++attempts;
            }
            SendBusy = false;
            result.response = answer;
            result.lastAnswer = TransactionResult::Classify(answer);
            // A NAK is the last answer only when the resends ran out.
            result.outcome = attempts < RetryMax ? result.lastAnswer : Outcome::NakOverflow;
            ResponseOK = result.ok();
            StatusMessage = result.StatusText();
            noteReason(result);
            Result = result;
            if (result.outcome != Outcome::NakOverflow) {
                ShowStatus();
                return;
            }
            window.SetMessage("Status : " + StatusMessage);
            Seam::MsgBox(WidgetText(StatusMessage), QStringLiteral("Communication Error"),
                         Seam::Icon::Exclamation);
        },
        // A refused write must not leave the line owned: later data frames still get answers.
        [&] {
            SendBusy = false;
            result.outcome = result.lastAnswer = Outcome::Failed;
            noteReason(result);
            Result = result;
        });
    // A failure in showing the outcome counts as well.
    noteReason(Result);
}

QByteArray Engine::joinCut(QByteArray answer) {
    // A cut reception did not end with the quiet time: the characters after it came at once,
    // and without the bound they would have been the same reception.
    qsizetype last = answer.size();
    while (last == MaxReception && answer.size() <= modFunction::MaxFrameLength) {
        const QByteArray piece = ReceiveWait(CharWait);
        answer += piece;
        last = piece.size();
    }
    return answer;
}

void Engine::ShowStatus() {
    Trapped([&] {
        if (!ResponseOK) {
            window.SetMessage("Status : Communication error.  " + StatusMessage);
            Seam::Beep();
            return;
        }
        if (const QByteArray named =
                modFunction::ResponseText(modFunction::ParseReceived(Response).code);
            !named.isEmpty())
            StatusMessage = named;
        window.SetMessage("Status : " + StatusMessage);
    });
}
