#pragma once
// The settings string "9600,e,7,1": baud, parity letter, data bits, stop bits. Read and written
// here only.

#include "modResorce.h"

#include <QByteArray>
#include <QSerialPort>

namespace modFunction {

// The line parameters that a settings string names.
struct LineSettings {
    qint32 baud;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;
};

// Any baud rate (decimal digits, the first not 0), parity n o e m s, data bits 5 to 8, stop bits
// 1 1.5 2. A malformed string fails: "Invalid port settings: "...""
LineSettings ParseSettings(const QByteArray &text);

// The string that ParseSettings reads back as line.
QByteArray SettingsString(const LineSettings &line);

// The line settings as the service takes them, from the values of the settings menus.
QByteArray SettingsString(const CommSetType &commSet);

// The values that the settings menus offer (baud 1200 2400 4800 9600 19200, parity e o n, data
// bits 7 8, stop bits 1 2) into commSet's BaudRate, Parity, DataBits and StopBits. False, and
// commSet untouched, for any other string.
bool MenuSettings(const QByteArray &text, CommSetType &commSet);

} // namespace modFunction
