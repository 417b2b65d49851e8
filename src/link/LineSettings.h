#pragma once
// The line settings and the character framing as one typed value: what every port sets (the
// window's, kxpz-run's, the tap's), read from and written as the settings string ("9600,e,7,1":
// baud, parity letter, data bits, stop bits), and converted here, in one place, to and from the
// window's settings record (CommSetType), whose names stay as the window keeps them.

#include "modResorce.h"

#include <QByteArray>
#include <QSerialPort>

struct LineSettings {
    qint32 baud;
    QSerialPort::Parity parity;
    QSerialPort::DataBits dataBits;
    QSerialPort::StopBits stopBits;

    friend bool operator==(const LineSettings &a, const LineSettings &b) {
        return a.baud == b.baud && a.parity == b.parity && a.dataBits == b.dataBits &&
               a.stopBits == b.stopBits;
    }
    friend bool operator!=(const LineSettings &a, const LineSettings &b) { return !(a == b); }
};

// The one default line: the window's start-up settings (modResorce::CommSetDefaults).
LineSettings DefaultLine();

// The line of a settings record. Its parity is 0 none, 1 odd, 2 even; the menus give no other,
// and any other reads as none.
LineSettings CommSetLine(const CommSetType &commSet);
// Sets the record's baud, parity, data bits and stop bits to line; mark and space, which the
// record cannot hold, become even.
void SetCommSetLine(CommSetType &commSet, const LineSettings &line);

// The settings string's line parameters: any baud rate (decimal digits, the first not 0), parity
// n o e m s, data bits 5 to 8, stop bits 1 1.5 2. A malformed string fails.
LineSettings ParseLineSettings(const QByteArray &settings);

// The settings string of line, as ParseLineSettings reads it back.
QByteArray LineSettingsString(const LineSettings &line);
