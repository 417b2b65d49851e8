#pragma once
// The frame codec: stateless routines on 8-bit texts (one character is one byte, NUL allowed).
// They read the framing options of modResorce at each call and trap their own failures.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace modFunction {

// The command string wrapped in header, terminator and block check; empty after a failure.
QByteArray MakeFrame(const QByteArray &command);

// The longest frame: the most characters the HEX view of one monitor line takes, and the most
// a block check covers. A longer one could be neither closed nor shown.
constexpr qsizetype MaxFrameLength = 32766;
// The length of the frame MakeFrame would make of command, at the framing options in force.
qsizetype FrameLength(const QByteArray &command);
// Empty when the frame of command fits MaxFrameLength; otherwise the reason, in words, for
// both front ends to refuse the send with before anything goes out.
QString FrameTooLong(const QByteArray &command);

// text followed by its block check over positions start .. length - tailCount (1-based), as one
// byte (mode 1) or two uppercase hex digits and CR (mode 2); empty for any other mode or after a
// failure (a covered stretch ending beyond position 32,766 overflows).
QByteArray AddBCC(const QByteArray &text, qint16 start, qint16 tailCount, quint8 mode);

// True when the received frame carries exactly the block check the system would give it.
bool CheckBCC(const QByteArray &frame);

// The monitor rendering of text in the named view ("HEX" or "ASCII"); empty for other names.
QByteArray ConvertDisplay(const QByteArray &text, const QString &view);

// text with the occurrences of search replaced by replacement (see the routine for the rules).
QByteArray ReplaceString(const QByteArray &text, const QByteArray &search,
                         const QByteArray &replacement);
// ReplaceString without its trap: a failure throws, for a caller that refuses the whole send
// rather than go on with an empty text.
QByteArray ReplaceStringOrThrow(const QByteArray &text, const QByteArray &search,
                                const QByteArray &replacement);

} // namespace modFunction
