#include "ReceivedFrame.h"

#include "CheckStart.h"
#include "Failure.h"
#include "modFunction.h"
#include "modResorce.h"

#include <utility>

namespace modFunction {

namespace {

const std::pair<const QByteArray *, ControlAnswer> *controls() {
    using namespace modResorce;
    static const std::pair<const QByteArray *, ControlAnswer> table[] = {
        {&ACK, ControlAnswer::Ack},    {&NAK, ControlAnswer::Nak}, {&CAN, ControlAnswer::Can},
        {&DLE, ControlAnswer::Dle},    {&ENQ, ControlAnswer::Enq}, {&EOT, ControlAnswer::Eot},
        {nullptr, ControlAnswer::None}};
    return table;
}

struct Named {
    char code;
    const char *text;
};
constexpr Named responses[] = {
    {'A', "Read response"},      {'B', "Read data and card hold"},  {'C', "Write verify response"},
    {'W', "Write verify start"}, {'D', "Write data and card hold"}, {'s', "EEPROM Data response"}};

bool headerInForce() {
    return modResorce::HeaderOn == 1 && !modResorce::HeaderCode.isEmpty();
}

qsizetype checkLength() {
    return modResorce::BCCLength == 1 ? 1 : modResorce::BCCLength == 2 ? 3 : 0;
}

// The frame's structure from where it begins (f.frameAt): its terminator, its end and its
// block check.
void readFrame(ReceivedFrame &f) {
    using Cut = ReceivedFrame::Cut;
    using Check = ReceivedFrame::Check;
    const QByteArrayView frame = QByteArrayView(f.bytes).sliced(f.frameAt);
    const qsizetype codeAt = f.codeAt - f.frameAt;
    const QByteArray terminator = TerminatorInForce();
    if (frame.size() <= codeAt) {
        f.cut = Cut::NoCode;
        return;
    }
    if (!terminator.isEmpty()) {
        const qsizetype at = frame.indexOf(terminator, codeAt + 1);
        if (at >= 0)
            f.terminatorAt = f.frameAt + at;
    }
    // Where it ends is known of a frame over the limit too: what follows it is read apart.
    const qsizetype bodyEnd = f.terminatorAt + terminator.size();
    if (f.terminatorAt >= 0 && headerInForce() && bodyEnd + checkLength() <= f.bytes.size())
        f.end = bodyEnd + checkLength();
    if (frame.size() > MaxFrameLength) {
        f.cut = Cut::OverLimit;
        return;
    }
    if (terminator.isEmpty()) {
        // Without a terminator only the check itself can tell where the frame ends.
        f.cut = Cut::Whole;
        f.check = CheckBCC(frame.toByteArray()) ? Check::Right : Check::Wrong;
        return;
    }
    if (f.terminatorAt < 0) {
        f.cut = Cut::NoTerminator;
        return;
    }
    const QByteArrayView tail = QByteArrayView(f.bytes).sliced(bodyEnd);
    const quint8 mode = modResorce::BCCLength;
    if (mode == 1 || mode == 2) {
        const QByteArray body = f.bytes.mid(f.frameAt, bodyEnd - f.frameAt);
        qint16 start = 1;
        const QByteArray closed = Trapped([&] { start = detail::CheckStart(); })
                                      ? AddBCC(body, start, 0, mode)
                                      : QByteArray();
        if (closed.isEmpty()) {
            f.cut = Cut::Whole;
            f.check = Check::Unknown;
            return;
        }
        f.checkWanted = closed.sliced(body.size());
    }
    const QByteArray &wanted = f.checkWanted;
    f.checkGot = tail.first(qMin(tail.size(), wanted.size())).toByteArray();
    if (tail.startsWith(wanted)) {
        f.cut = Cut::Whole;
        f.check = Check::Right;
        f.trailing = tail.size() - wanted.size();
    } else if (tail.isEmpty()) {
        f.cut = Cut::NoCheck;
    } else if (wanted.startsWith(tail)) {
        f.cut = mode == 2 && tail.size() == 2 ? Cut::NoCheckCr : Cut::InCheck;
    } else {
        f.cut = tail.size() < wanted.size() ? Cut::InCheck : Cut::Whole;
        f.check = Check::Wrong;
    }
}

} // namespace

ControlAnswer ControlCharacter(char c) {
    for (const auto *entry = controls(); entry->first; ++entry)
        if (entry->first->size() == 1 && entry->first->at(0) == c)
            return entry->second;
    return ControlAnswer::None;
}

ControlAnswer ControlAnswerOf(const QByteArray &text) {
    for (const auto *entry = controls(); entry->first; ++entry)
        if (text == *entry->first)
            return entry->second;
    if (text == modResorce::NAK + '\r')
        return ControlAnswer::Nak;
    return ControlAnswer::None;
}

QByteArray ControlName(ControlAnswer answer) {
    switch (answer) {
    case ControlAnswer::Ack:
        return "ACK";
    case ControlAnswer::Nak:
        return "NAK";
    case ControlAnswer::Can:
        return "CAN";
    case ControlAnswer::Dle:
        return "DLE";
    case ControlAnswer::Enq:
        return "ENQ";
    case ControlAnswer::Eot:
        return "EOT";
    case ControlAnswer::None:
        break;
    }
    return QByteArray();
}

bool IsResponseCode(char code) {
    for (const Named &named : responses)
        if (named.code == code)
            return true;
    return false;
}

QByteArray ResponseText(const QByteArray &code) {
    if (code.size() == 1)
        for (const Named &named : responses)
            if (named.code == code.at(0))
                return named.text;
    return QByteArray();
}

QByteArrayList SplitDataLines(const QByteArray &data) {
    if (data.isEmpty())
        return {};
    const QByteArray &separator = modResorce::SeparatorCode;
    QByteArrayList lines;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = separator.isEmpty() ? -1 : data.indexOf(separator, from);
        lines.append(data.mid(from, at < 0 ? -1 : at - from));
        if (at < 0)
            return lines;
        from = at + separator.size();
    }
}

QByteArray TerminatorInForce() {
    using namespace modResorce;
    return TerminatorMode == 1   ? TerminatorCode
           : TerminatorMode == 2 ? QByteArrayLiteral("\r\n")
                                 : QByteArray();
}

bool ReceivedFrame::codeIsTerminator() const {
    const QByteArray terminator = TerminatorInForce();
    return !terminator.isEmpty() && bytes.mid(codeAt).startsWith(terminator);
}

ReceivedFrame ParseReceived(const QByteArray &text) {
    const QByteArray &header = modResorce::HeaderCode;
    ReceivedFrame f;
    f.bytes = text;
    f.control = ControlAnswerOf(text);
    const qsizetype headerAt = headerInForce() ? text.indexOf(header) : -1;
    f.codeAt = headerAt < 0 ? 0 : headerAt + header.size();
    if (f.codeAt < text.size())
        f.code = text.mid(f.codeAt, 1);
    if (f.codeAt + 1 <= text.size()) {
        const QByteArray terminator = TerminatorInForce();
        const qsizetype from = f.codeAt + 1;
        const qsizetype to = terminator.isEmpty() ? -1 : text.indexOf(terminator, from);
        f.dataAt = from;
        f.dataLength = (to < 0 ? text.size() : to) - from;
    }
    if (!headerInForce())
        f.frameAt = 0;
    else if (headerAt == 0 || (headerAt > 0 && text.left(headerAt) == modResorce::ACK))
        f.frameAt = headerAt;
    if (f.frameAt >= 0)
        readFrame(f);
    return f;
}

QByteArrayList ReceivedFrame::Lines() const {
    return SplitDataLines(Data());
}

bool ReceivedFrame::BccOk() const {
    return CheckBCC(bytes);
}

} // namespace modFunction
