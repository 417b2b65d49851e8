#pragma once
// The settings string ("9600,e,7,1": baud, parity letter, data bits, stop bits) as line
// parameters, for every transport that sets a line.

#include <QByteArray>
#include <QSerialPort>

struct LineSettings {
    qint32 baud;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;
};

// The settings string's line parameters: any baud rate (decimal digits, the first not 0), parity
// n o e m s, data bits 5 to 8, stop bits 1 1.5 2. A malformed string fails.
LineSettings ParseLineSettings(const QByteArray &settings);

// The settings string of line, as ParseLineSettings reads it back.
QByteArray LineSettingsString(const LineSettings &line);
