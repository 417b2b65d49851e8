#include "LineSettings.h"

#include "Failure.h"
#include "Quoted.h"

#include <QList>

#include <algorithm>

LineSettings DefaultLine() {
    return CommSetLine(modResorce::CommSetDefaults());
}

LineSettings CommSetLine(const CommSetType &commSet) {
    static const QSerialPort::Parity parities[] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                   QSerialPort::EvenParity};
    return {commSet.BaudRate,
            commSet.Parity <= 2 ? parities[commSet.Parity] : QSerialPort::NoParity,
            QSerialPort::DataBits(commSet.DataBits), QSerialPort::StopBits(commSet.StopBits)};
}

void SetCommSetLine(CommSetType &commSet, const LineSettings &line) {
    commSet.BaudRate = qint16(line.baud);
    commSet.Parity = line.parity == QSerialPort::NoParity    ? 0
                     : line.parity == QSerialPort::OddParity ? 1
                                                             : 2;
    commSet.DataBits = quint8(line.dataBits);
    commSet.StopBits = quint8(line.stopBits);
}

LineSettings ParseLineSettings(const QByteArray &text) {
    const QList<QByteArray> fields = text.split(',');
    const auto invalid = [&] {
        return Failure(
            QStringLiteral("Invalid port settings: %1").arg(Quoted(QString::fromLatin1(text))));
    };
    if (fields.size() != 4)
        throw invalid();
    bool ok = false;
    const int baud = fields[0].toInt(&ok);
    // Decimal digits only, the first not 0: toInt() alone also takes a sign and blanks.
    const bool digits = std::all_of(fields[0].cbegin(), fields[0].cend(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    if (!ok || baud <= 0 || !digits || fields[0].startsWith('0'))
        throw invalid();
    LineSettings line{baud, QSerialPort::NoParity, QSerialPort::Data8, QSerialPort::OneStop};
    if (fields[1] == "n")
        line.parity = QSerialPort::NoParity;
    else if (fields[1] == "o")
        line.parity = QSerialPort::OddParity;
    else if (fields[1] == "e")
        line.parity = QSerialPort::EvenParity;
    else if (fields[1] == "m")
        line.parity = QSerialPort::MarkParity;
    else if (fields[1] == "s")
        line.parity = QSerialPort::SpaceParity;
    else
        throw invalid();
    const int bits = fields[2].toInt(&ok);
    if (!ok || fields[2].size() != 1 || bits < 5 || bits > 8)
        throw invalid();
    line.dataBits = QSerialPort::DataBits(bits);
    if (fields[3] == "1")
        line.stopBits = QSerialPort::OneStop;
    else if (fields[3] == "1.5")
        line.stopBits = QSerialPort::OneAndHalfStop;
    else if (fields[3] == "2")
        line.stopBits = QSerialPort::TwoStop;
    else
        throw invalid();
    return line;
}

QByteArray LineSettingsString(const LineSettings &line) {
    const char *parity = line.parity == QSerialPort::OddParity     ? "o"
                         : line.parity == QSerialPort::EvenParity  ? "e"
                         : line.parity == QSerialPort::MarkParity  ? "m"
                         : line.parity == QSerialPort::SpaceParity ? "s"
                                                                   : "n";
    const QByteArray stop = line.stopBits == QSerialPort::OneAndHalfStop
                                ? QByteArray("1.5")
                                : QByteArray::number(int(line.stopBits));
    return QByteArray::number(line.baud) + ',' + parity + ',' +
           QByteArray::number(int(line.dataBits)) + ',' + stop;
}
