#include "CommandString.h"

#include "Failure.h"
#include "Quoted.h"
#include "modFunction.h"
#include "modResorce.h"

namespace Catalogue {

QByteArray LineBytes(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            bytes.append("\r\n");
        } else if (c.unicode() <= 0xFF) {
            bytes.append(char(c.unicode()));
        } else {
            char32_t code = c.unicode();
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, text.at(i + 1));
                length = 2;
            }
            const QString hex = QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
            throw Failure(QStringLiteral("Character %1 (U+%2) cannot be sent: it has no "
                                         "single-byte code")
                              .arg(Quoted(text.mid(i, length)), hex));
        }
    }
    return bytes;
}

QByteArray PackWriteData(const QByteArray &text) {
    const QByteArray &separator = modResorce::SeparatorCode;
    QByteArray data = modFunction::ReplaceStringOrThrow(text, "\r\n", separator);
    while (!data.isEmpty() && data.right(1) == separator)
        data.chop(1);
    return data;
}

QByteArray WriteDataText(const QByteArrayList &lines) {
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + "\r\n";
    return text;
}

Parameter ParameterOf(const QByteArray &name) {
    const Command *command = Find(name);
    return command ? command->parameter : Parameter::None;
}

QByteArray CommandString(const Command *command, const QByteArray &parameter) {
    if (!command)
        return QByteArray();
    return QByteArray(1, command->code) + parameter;
}

QByteArray CommandFrame(const Command *command, const QByteArray &parameterText) {
    QByteArray parameter = parameterText;
    if (command && command->parameter == Parameter::WriteData) {
        try {
            parameter = PackWriteData(parameterText);
        } catch (const Failure &f) {
            // Only a line of 32,765 characters or more overflows the packing, and its frame is
            // longer than the limit in any case.
            throw Failure(QStringLiteral("the write data cannot be packed (%1), so the frame "
                                         "would be over the limit of %2 bytes that one monitor "
                                         "line shows; nothing was sent")
                              .arg(f.description)
                              .arg(modFunction::MaxFrameLength));
        }
    } else if (!command || command->parameter == Parameter::None) {
        parameter.clear();
    }
    const QByteArray commandString = CommandString(command, parameter);
    if (const QString tooLong = modFunction::FrameTooLong(commandString); !tooLong.isEmpty())
        throw Failure(tooLong);
    const QByteArray frame = modFunction::MakeFrame(commandString);
    // MakeFrame has shown its own failure; its empty frame is not sent in place of this one.
    if (frame.size() != modFunction::FrameLength(commandString))
        throw Failure(QStringLiteral("the frame cannot be built; nothing was sent"));
    return frame;
}

} // namespace Catalogue
