#include "CheckStart.h"
#include "Failure.h"
#include "modFunction.h"
#include "modResorce.h"

namespace modFunction {

using detail::LastLoopPosition;

QByteArray MakeFrame(const QByteArray &command) {
    QByteArray frame;
    Trapped(
        [&] {
            frame = command;
            qint16 start = 1;
            if (modResorce::HeaderOn == 1) {
                frame.prepend(modResorce::HeaderCode);
                start = detail::CheckStart();
            }
            if (modResorce::TerminatorMode == 1)
                frame += modResorce::TerminatorCode;
            else if (modResorce::TerminatorMode == 2)
                frame += "\r\n";
            // AddBCC traps its own failure; its empty result is then the frame.
            if (modResorce::BCCLength != 0)
                frame = AddBCC(frame, start, 0, modResorce::BCCLength);
        },
        [&] { frame.clear(); });
    return frame;
}

qsizetype FrameLength(const QByteArray &command) {
    using namespace modResorce;
    const qsizetype header = HeaderOn == 1 ? HeaderCode.size() : 0;
    const qsizetype terminator = TerminatorMode == 1   ? TerminatorCode.size()
                                 : TerminatorMode == 2 ? 2
                                                       : 0;
    const qsizetype check = BCCLength == 1 ? 1 : BCCLength == 2 ? 3 : 0;
    return header + command.size() + terminator + check;
}

QString FrameTooLong(const QByteArray &command) {
    static_assert(MaxFrameLength == LastLoopPosition);
    const qsizetype length = FrameLength(command);
    if (length <= MaxFrameLength)
        return QString();
    return QStringLiteral("the frame would be %1 bytes long, over the limit of %2 bytes that one "
                          "monitor line shows; nothing was sent")
        .arg(length)
        .arg(MaxFrameLength);
}

QByteArray AddBCC(const QByteArray &text, qint16 start, qint16 tailCount, quint8 mode) {
    QByteArray result;
    Trapped(
        [&] {
            const qsizetype last = text.size() - tailCount;
            if (last > LastLoopPosition)
                throw Failure::Overflow(
                    QStringLiteral("the block check would cover up to position %1, beyond %2")
                        .arg(last)
                        .arg(LastLoopPosition));
            quint8 value = 0;
            if (start <= last) {
                // A stretch reaching outside the text has characters that do not exist.
                if (start < 1 || last > text.size())
                    throw Failure::InvalidArgument(
                        QStringLiteral("the block check would cover positions %1 to %2 of a "
                                       "text of %3 characters")
                            .arg(start)
                            .arg(last)
                            .arg(text.size()));
                for (qsizetype i = start - 1; i < last; ++i)
                    value ^= quint8(text.at(i));
            }
            if (mode == 1) {
                result = text;
                result += char(value);
            } else if (mode == 2) {
                static const char digits[] = "0123456789ABCDEF";
                result = text;
                result += digits[value >> 4];
                result += digits[value & 0x0F];
                result += '\r';
            }
        },
        [&] { result.clear(); });
    return result;
}

} // namespace modFunction
