#include "AnswerCheck.h"

#include "CheckStart.h"
#include "Failure.h"
#include "SessionLog.h"
#include "modFunction.h"
#include "modResorce.h"

namespace {
QByteArray named(const QByteArray &code, const char *stx, const char *other) {
    return code == QByteArrayLiteral("\x02") || code == QByteArrayLiteral("\x03") ? stx : other;
}

// A block check as the reader knows it: hex bytes in mode 1, the characters in mode 2.
QByteArray shown(const QByteArray &check, quint8 mode) {
    return mode == 1 ? check.toHex(' ').toUpper() : Record::Escape(check.left(2));
}

QByteArray terminatorCode() {
    using namespace modResorce;
    return TerminatorMode == 1   ? TerminatorCode
           : TerminatorMode == 2 ? QByteArrayLiteral("\r\n")
                                 : QByteArray();
}

// The index after the frame whose header stands at from: its terminator, then the block
// check's characters (1, or the two digits and CR); -1 when text ends before, or when nothing
// but the block check itself could tell where the frame ends (no terminator, no header).
qsizetype frameEnd(const QByteArray &text, qsizetype from) {
    using namespace modResorce;
    const QByteArray terminator = terminatorCode();
    if (HeaderOn != 1 || HeaderCode.isEmpty() || terminator.isEmpty() ||
        !text.mid(from).startsWith(HeaderCode))
        return -1;
    const qsizetype at = text.indexOf(terminator, from + HeaderCode.size() + 1);
    if (at < 0)
        return -1;
    const qsizetype end = at + terminator.size() + (BCCLength == 1 ? 1 : BCCLength == 2 ? 3 : 0);
    return end <= text.size() ? end : -1;
}

QByteArray follow(qsizetype n, const char *what) {
    return QByteArray::number(n) + (n == 1 ? " character follows " : " characters follow ") + what;
}
} // namespace

QByteArray AnswerFault(const QByteArray &answer, bool bareW) {
    using namespace modResorce;
    if (bareW && answer == "W")
        return QByteArray();
    QByteArray frame = answer;
    qsizetype codeAt = 0;
    if (HeaderOn == 1 && !HeaderCode.isEmpty()) {
        const QByteArray header = named(HeaderCode, "STX", "its header");
        const qsizetype at = answer.indexOf(HeaderCode);
        if (at < 0 || (at > 0 && answer.left(at) != ACK))
            return "the answer does not begin with " + header;
        frame = answer.mid(at);
        codeAt = HeaderCode.size();
    }
    if (frame.size() <= codeAt)
        return "the answer ends before its response code";
    // No frame is longer, and none longer can be closed with a block check.
    if (frame.size() > modFunction::MaxFrameLength)
        return "the answer is longer than the limit of " +
               QByteArray::number(modFunction::MaxFrameLength) + " bytes of a frame";
    const QByteArray terminator = terminatorCode();
    const quint8 mode = BCCLength;
    if (terminator.isEmpty()) {
        // Without a terminator only the check itself can tell where the frame ends.
        return modFunction::CheckBCC(frame) ? QByteArray() : QByteArray("its block check is wrong");
    }
    const qsizetype end = frame.indexOf(terminator, codeAt + 1);
    if (end < 0)
        return "the answer ends before " + named(terminator, "ETX", "its terminator");
    const QByteArray body = frame.left(end + terminator.size());
    const QByteArray tail = frame.mid(body.size());
    QByteArray wanted;
    if (mode == 1 || mode == 2) {
        qint16 start = 1;
        if (!Trapped([&] { start = modFunction::detail::CheckStart(); }))
            return "its block check cannot be computed";
        const QByteArray closed = modFunction::AddBCC(body, start, 0, mode);
        if (closed.isEmpty())
            return "its block check cannot be computed";
        wanted = closed.mid(body.size());
    }
    if (tail == wanted)
        return QByteArray();
    if (tail.isEmpty())
        return "the answer ends before its block check";
    if (tail.size() < wanted.size() && wanted.startsWith(tail))
        return mode == 2 && tail.size() == 2 ? "the answer ends before the CR after its block check"
                                             : "the answer ends inside its block check";
    if (tail.startsWith(wanted))
        return follow(tail.size() - wanted.size(), "the block check");
    if (mode == 0)
        return follow(tail.size(), "the terminator");
    const QByteArray got = tail.left(wanted.size());
    return "block check " + shown(got, mode) + ", " + shown(wanted, mode) + " expected";
}

AnswerParts SplitAnswer(const QByteArray &reception) {
    using namespace modResorce;
    AnswerParts parts{reception, {}};
    const qsizetype at = reception.indexOf(HeaderCode);
    if (HeaderCode.isEmpty() || at < 0 || (at > 0 && reception.left(at) != ACK))
        return parts;
    const qsizetype answerEnd = frameEnd(reception, at);
    if (answerEnd < 0)
        return parts;
    QByteArrayList frames;
    for (qsizetype from = answerEnd; from < reception.size();) {
        const qsizetype end = frameEnd(reception, from);
        if (end < 0)
            return parts;
        frames << reception.mid(from, end - from);
        from = end;
    }
    parts.answer = reception.left(answerEnd);
    parts.dataFrames = frames;
    return parts;
}
