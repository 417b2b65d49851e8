#include "SettingsString.h"

#include "Failure.h"
#include "LineSettings.h"

namespace modFunction {

QByteArray SettingsString(const CommSetType &commSet) {
    QByteArray result;
    Trapped(
        [&] {
            result = LineSettingsString(CommSetLine(commSet));
            // The menus only give 0, 1 and 2; any other value writes neither letter nor comma,
            // a string that the service refuses.
            if (commSet.Parity > 2)
                result.remove(result.indexOf(',') + 1, 2);
        },
        [&] { result.clear(); });
    return result;
}

bool MenuLine(const QByteArray &text, LineSettings &line) {
    LineSettings parsed = DefaultLine();
    try {
        parsed = ParseLineSettings(text);
    } catch (const Failure &) {
        return false;
    }
    static const QList<qint32> bauds = {1200, 2400, 4800, 9600, 19200};
    if (!bauds.contains(parsed.baud) || parsed.parity > QSerialPort::OddParity ||
        parsed.dataBits < QSerialPort::Data7 || parsed.stopBits == QSerialPort::OneAndHalfStop)
        return false;
    line = parsed;
    return true;
}

bool MenuSettings(const QByteArray &text, CommSetType &commSet) {
    LineSettings line = DefaultLine();
    if (!MenuLine(text, line))
        return false;
    SetCommSetLine(commSet, line);
    return true;
}

} // namespace modFunction
