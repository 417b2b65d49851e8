#pragma once
// Module-level state shared by every subsystem: link settings, framing options, the answer
// time and the control characters of the unit's protocol. Plain data, read and written directly.

#include <QByteArray>
#include <QtGlobal>

struct CommSetType {
    qint16 PortNo = 0;
    qint16 BaudRate = 0;
    quint8 DataBits = 0;
    quint8 Parity = 0; // 0 none, 1 odd, 2 even
    quint8 StopBits = 0;
    quint8 RTSEnable = 0;
    quint8 DTREnable = 0;
};

namespace modResorce {

extern CommSetType CommSet;

extern quint8 HeaderOn;       // 1: a frame begins with HeaderCode
extern quint8 TerminatorMode; // 1: TerminatorCode, 2: CR LF, other: none
extern QByteArray HeaderCode;
extern QByteArray SeparatorCode;
extern QByteArray TerminatorCode;
extern quint8 BCCLength; // 0 none, 1 one byte, 2 two hex digits and CR
extern quint8 BCCStart;  // 1 at the header, 2 after it
// 32-bit: kxpz-run --answer-time reaches an hour, beyond a 16-bit millisecond count.
extern qint32 ResponseWait;

extern QByteArray ACK;
extern QByteArray NAK;
extern QByteArray CAN;
extern QByteArray DLE;
extern QByteArray ENQ;
extern QByteArray EOT;

// The built-in defaults of the link settings (start-up step 4): 9600,e,7,1, RTS and DTR on,
// port 1. Every port's default line is this one.
CommSetType CommSetDefaults();
void LoadCommSetDefaults();
// The built-in framing options, answer time and control characters (steps 5 to 9, module part).
void LoadFramingDefaults();

} // namespace modResorce
