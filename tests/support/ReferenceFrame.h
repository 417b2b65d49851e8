#pragma once
// The frame written out independently of the codec (header, text, ETX, XOR block check): the one
// encoder of the tests and benchmarks, for the frames the unit sends and for judging the frames
// the system sends, instead of trusting the codec under test.

#include "modResorce.h"

#include <QByteArray>

namespace reference {

struct Framing {
    bool header = true;
    QByteArray headerCode = QByteArray(1, '\x02');
    int bccStart = 2;  // 1: the check covers the header too
    int bccLength = 1; // 0 none, 1 one byte, 2 two uppercase hex digits and CR

    static Framing current() {
        using namespace modResorce;
        return {HeaderOn == 1, HeaderCode, BCCStart, BCCLength};
    }
    // 0-based index of the first covered character.
    qsizetype start() const { return header && bccStart != 1 ? headerCode.size() : 0; }
};

inline quint8 xorOf(const QByteArray &text, qsizetype from) {
    quint8 value = 0;
    for (qsizetype i = from; i < text.size(); ++i)
        value ^= quint8(text.at(i));
    return value;
}

inline QByteArray checkText(quint8 value, int bccLength) {
    if (bccLength == 1)
        return QByteArray(1, char(value));
    if (bccLength == 2)
        return QByteArray::number(value, 16).rightJustified(2, '0').toUpper() + '\r';
    return QByteArray();
}

// The frame of text as the system builds it: header, text, ETX, block check.
inline QByteArray frame(const QByteArray &text, const Framing &f) {
    QByteArray body = (f.header ? f.headerCode : QByteArray()) + text + '\x03';
    return body + checkText(xorOf(body, f.start()), f.bccLength);
}

// The frame at the start-up framing (STX header, the check from the character after it), with
// a one-byte block check or, for bccLength 2, two hex digits and CR.
inline QByteArray frame(const QByteArray &text, int bccLength = 1) {
    Framing f;
    f.bccLength = bccLength;
    return frame(text, f);
}

// The same frame with a wrong block check.
inline QByteArray spoiled(const QByteArray &text, const Framing &f) {
    QByteArray out = frame(text, f);
    if (f.bccLength == 1)
        out[out.size() - 1] = char(out.at(out.size() - 1) ^ 0x5A);
    else if (f.bccLength == 2)
        out[out.size() - 2] = out.at(out.size() - 2) == '0' ? '1' : '0';
    return out;
}
inline QByteArray spoiled(const QByteArray &text, int bccLength = 1) {
    Framing f;
    f.bccLength = bccLength;
    return spoiled(text, f);
}

// True when frame carries exactly the block check the system would give its body.
inline bool intact(const QByteArray &frame, const Framing &f) {
    const qsizetype n = frame.size();
    if (f.bccLength == 0)
        return true;
    if (f.bccLength == 1)
        return n >= 1 && quint8(frame.at(n - 1)) == xorOf(frame.left(n - 1), f.start());
    if (f.bccLength == 2)
        return n >= 3 && frame.at(n - 1) == '\r' &&
               frame.mid(n - 3, 3) == checkText(xorOf(frame.left(n - 3), f.start()), 2);
    return false;
}

} // namespace reference
