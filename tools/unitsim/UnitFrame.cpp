#include "UnitFrame.h"

namespace UnitFrame {

namespace {
quint8 XorFrom1(const QByteArray &text) {
    quint8 value = 0;
    for (qsizetype i = 1; i < text.size(); ++i)
        value ^= quint8(text.at(i));
    return value;
}

QByteArray Encode(quint8 value, int mode) {
    if (mode == 2)
        return QByteArray::number(value, 16).toUpper().rightJustified(2, '0') + CR;
    return QByteArray(1, char(value));
}
} // namespace

int CheckLength(int mode) {
    return mode == 2 ? 3 : 1;
}

QByteArray CheckOf(const QByteArray &text, int mode) {
    return Encode(XorFrom1(text), mode);
}

QByteArray Make(const QByteArray &body, int mode) {
    const QByteArray text = STX + body + ETX;
    return text + CheckOf(text, mode);
}

QByteArray Spoil(const QByteArray &frame, int mode) {
    const QByteArray text = frame.left(frame.size() - CheckLength(mode));
    // Inverting every bit changes the value, and in mode 2 keeps it two valid digits.
    return text + Encode(quint8(~XorFrom1(text)), mode);
}

bool Intact(const QByteArray &frame, int mode) {
    const int n = CheckLength(mode);
    if (frame.size() < n + 2)
        return false;
    const QByteArray text = frame.left(frame.size() - n);
    return frame.endsWith(CheckOf(text, mode));
}

QString Hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace UnitFrame
