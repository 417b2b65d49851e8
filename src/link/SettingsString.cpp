#include "SettingsString.h"

#include "Failure.h"
#include "LineSettings.h"

namespace modFunction {

QByteArray SettingsString(const CommSetType &commSet) {
    QByteArray result;
    Trapped(
        [&] {
            result = QByteArray::number(commSet.BaudRate) + ',';
            switch (commSet.Parity) {
            case 0:
                result += "n,";
                break;
            case 1:
                result += "o,";
                break;
            case 2:
                result += "e,";
                break;
            default: // the menus only give 0, 1 and 2
                break;
            }
            result +=
                QByteArray::number(commSet.DataBits) + ',' + QByteArray::number(commSet.StopBits);
        },
        [&] { result.clear(); });
    return result;
}

bool MenuSettings(const QByteArray &text, CommSetType &commSet) {
    LineSettings line{};
    try {
        line = ParseLineSettings(text);
    } catch (const Failure &) {
        return false;
    }
    static const QList<qint32> bauds = {1200, 2400, 4800, 9600, 19200};
    if (!bauds.contains(line.baud) || line.parity > QSerialPort::OddParity ||
        line.dataBits < QSerialPort::Data7 || line.stopBits == QSerialPort::OneAndHalfStop)
        return false;
    commSet.BaudRate = qint16(line.baud);
    commSet.Parity = line.parity == QSerialPort::NoParity    ? 0
                     : line.parity == QSerialPort::OddParity ? 1
                                                             : 2;
    commSet.DataBits = quint8(line.dataBits);
    commSet.StopBits = quint8(line.stopBits);
    return true;
}

} // namespace modFunction
