#include "SettingsString.h"

#include "Failure.h"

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

} // namespace modFunction
