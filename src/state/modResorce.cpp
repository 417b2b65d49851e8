#include "modResorce.h"

namespace modResorce {

CommSetType CommSet;

quint8 HeaderOn = 0;
quint8 TerminatorMode = 0;
QByteArray HeaderCode;
QByteArray SeparatorCode;
QByteArray TerminatorCode;
quint8 BCCLength = 0;
quint8 BCCStart = 0;
qint32 ResponseWait = 0;

QByteArray ACK;
QByteArray NAK;
QByteArray CAN;
QByteArray DLE;
QByteArray ENQ;
QByteArray EOT;

void LoadCommSetDefaults() {
    CommSet.PortNo = 1;
    CommSet.BaudRate = 9600;
    CommSet.Parity = 2;
    CommSet.DataBits = 7;
    CommSet.StopBits = 1;
    CommSet.RTSEnable = 1;
    CommSet.DTREnable = 1;
}

void LoadFramingDefaults() {
    HeaderOn = 1;
    TerminatorMode = 1;
    HeaderCode = QByteArray(1, '\x02');
    SeparatorCode = QByteArray(1, '\x1f');
    TerminatorCode = QByteArray(1, '\x03');
    BCCLength = 1;
    BCCStart = 2;
    ResponseWait = 1000;
    ACK = QByteArray(1, '\x06');
    NAK = QByteArray(1, '\x15');
    CAN = QByteArray(1, '\x18');
    DLE = QByteArray(1, '\x10');
    ENQ = QByteArray(1, '\x05');
    EOT = QByteArray(1, '\x04');
}

} // namespace modResorce
