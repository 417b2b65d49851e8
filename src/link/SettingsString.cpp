#include "SettingsString.h"

#include "Failure.h"

#include <algorithm>

namespace modFunction {

namespace {

// The letters of the parity field, by QSerialPort::Parity (0 none, 2 even, 3 odd, 4 space,
// 5 mark).
const char *parityLetter(QSerialPort::Parity parity) {
    switch (parity) {
    case QSerialPort::EvenParity:
        return "e";
    case QSerialPort::OddParity:
        return "o";
    case QSerialPort::MarkParity:
        return "m";
    case QSerialPort::SpaceParity:
        return "s";
    default:
        return "n";
    }
}

bool parse(const QByteArray &text, LineSettings &line) {
    const QList<QByteArray> fields = text.split(',');
    if (fields.size() != 4)
        return false;
    bool ok = false;
    const int baud = fields[0].toInt(&ok);
    // Decimal digits only, the first not 0: toInt() alone also takes a sign and blanks.
    const bool digits = std::all_of(fields[0].cbegin(), fields[0].cend(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!ok || baud <= 0 || !digits || fields[0].startsWith('0'))
        return false;
    line = {baud, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    bool known = false;
    for (QSerialPort::Parity parity :
         {QSerialPort::NoParity, QSerialPort::OddParity, QSerialPort::EvenParity,
          QSerialPort::MarkParity, QSerialPort::SpaceParity}) {
        if (fields[1] == parityLetter(parity)) {
            line.parity = parity;
            known = true;
        }
    }
    if (!known)
        return false;
    const int bits = fields[2].toInt(&ok);
    if (!ok || fields[2].size() != 1 || bits < 5 || bits > 8)
        return false;
    line.dataBits = QSerialPort::DataBits(bits);
    if (fields[3] == "1")
        line.stopBits = QSerialPort::OneStop;
    else if (fields[3] == "1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (fields[3] == "2")
        line.stopBits = QSerialPort::TwoStop;
    else
        return false;
    return true;
}

} // namespace

LineSettings ParseSettings(const QByteArray &text) {
    LineSettings line{};
    if (!parse(text, line))
        throw Failure(
            QStringLiteral("Invalid port settings: \"%1\"").arg(QString::fromLatin1(text)));
    return line;
}

QByteArray SettingsString(const LineSettings &line) {
    const QByteArray stop = line.stopBits == QSerialPort::OneAndHalfStop
                                ? QByteArray("1.5")
                                : QByteArray::number(int(line.stopBits));
    return QByteArray::number(line.baud) + ',' + parityLetter(line.parity) + ',' +
           QByteArray::number(int(line.dataBits)) + ',' + stop;
}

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
    static const QList<qint32> bauds = {1200, 2400, 4800, 9600, 19200};
    if (!parse(text, line) || !bauds.contains(line.baud) || line.parity > QSerialPort::OddParity ||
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
