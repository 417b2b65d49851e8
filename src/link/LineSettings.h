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

// The settings string's line parameters; a malformed string fails.
LineSettings ParseLineSettings(const QByteArray &settings);
