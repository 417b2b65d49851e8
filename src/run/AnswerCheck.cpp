#include "AnswerCheck.h"

#include "ReceivedFrame.h"
#include "SessionLog.h"
#include "modFunction.h"
#include "modResorce.h"

namespace {
using modFunction::ReceivedFrame;
using Cut = ReceivedFrame::Cut;
using Check = ReceivedFrame::Check;

QByteArray named(const QByteArray &code, const char *stx, const char *other) {
    return code == QByteArrayLiteral("\x02") || code == QByteArrayLiteral("\x03") ? stx : other;
}

// A block check as the reader knows it: hex bytes in mode 1, the characters in mode 2.
QByteArray shown(const QByteArray &check, quint8 mode) {
    return mode == 1 ? check.toHex(' ').toUpper() : Record::Escape(check.left(2));
}

QByteArray follow(qsizetype n, const char *what) {
    return QByteArray::number(n) + (n == 1 ? " character follows " : " characters follow ") + what;
}
} // namespace

QByteArray AnswerFault(const QByteArray &answer, bool bareW) {
    if (bareW && answer == "W")
        return QByteArray();
    const ReceivedFrame frame = modFunction::ParseReceived(answer);
    switch (frame.check) {
    case Check::Right:
        if (frame.whole())
            return frame.trailing > 0 ? follow(frame.trailing, "the block check") : QByteArray();
        break;
    case Check::Wrong:
        if (modFunction::TerminatorInForce().isEmpty())
            return "its block check is wrong";
        return "block check " + shown(frame.checkGot, modResorce::BCCLength) + ", " +
               shown(frame.checkWanted, modResorce::BCCLength) + " expected";
    case Check::Unknown:
        return "its block check cannot be computed";
    case Check::Missing:
        break;
    }
    switch (frame.cut) {
    case Cut::NoHeader:
        return "the answer does not begin with " +
               named(modResorce::HeaderCode, "STX", "its header");
    case Cut::NoCode:
        return "the answer ends before its response code";
    case Cut::OverLimit:
        // No frame is longer, and none longer can be closed with a block check.
        return "the answer is longer than the limit of " +
               QByteArray::number(modFunction::MaxFrameLength) + " bytes of a frame";
    case Cut::NoTerminator:
        return "the answer ends before " +
               named(modFunction::TerminatorInForce(), "ETX", "its terminator");
    case Cut::NoCheck:
        return "the answer ends before its block check";
    case Cut::NoCheckCr:
        return "the answer ends before the CR after its block check";
    case Cut::InCheck:
        return "the answer ends inside its block check";
    case Cut::Whole:
        break;
    }
    return QByteArray();
}

AnswerParts SplitAnswer(const QByteArray &reception) {
    AnswerParts parts{reception, {}};
    const qsizetype answerEnd = modFunction::ParseReceived(reception).end;
    if (answerEnd < 0)
        return parts;
    QByteArrayList frames;
    for (qsizetype from = answerEnd; from < reception.size();) {
        const ReceivedFrame next = modFunction::ParseReceived(reception.mid(from));
        // Each data frame begins with the header itself: an ACK belongs in front of the answer.
        if (next.frameAt != 0 || next.end < 0)
            return parts;
        frames << next.bytes.left(next.end);
        from += next.end;
    }
    parts.answer = reception.left(answerEnd);
    parts.dataFrames = frames;
    return parts;
}
