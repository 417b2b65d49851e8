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

CommSetType CommSetDefaults() {
    CommSetType defaults;
    defaults.PortNo = 1;
    defaults.BaudRate = 9600;
    defaults.Parity = 2;
    defaults.DataBits = 7;
    defaults.StopBits = 1;
    defaults.RTSEnable = 1;
    defaults.DTREnable = 1;
    return defaults;
}

void LoadCommSetDefaults() {
    CommSet = CommSetDefaults();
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
