#include "SettingsString.h"

#include "Failure.h"
#include "LineSettings.h"

namespace modFunction {

QByteArray SettingsString(const CommSetType &commSet) {
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity};
    QByteArray result;
    Trapped(
        [&] {
            const bool menuParity = commSet.Parity <= 2;
            result = LineSettingsString(
                {commSet.BaudRate, menuParity ? parities[commSet.Parity] : QSerialPort::NoParity,
                 QSerialPort::DataBits(commSet.DataBits), QSerialPort::StopBits(commSet.StopBits)});
            // The menus only give 0, 1 and 2; any other value writes neither letter nor comma,
            // a string that the service refuses.
            if (!menuParity)
                result.remove(result.indexOf(',') + 1, 2);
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
