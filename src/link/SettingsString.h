#pragma once
// The settings string from and to the values of the settings menus. The string itself is read
// and written in LineSettings.

#include "LineSettings.h"
#include "modResorce.h"

#include <QByteArray>

namespace modFunction {

// The line settings as the service takes them: baud,parity letter,data bits,stop bits.
QByteArray SettingsString(const CommSetType &commSet);

// The values that the settings menus offer (baud 1200 2400 4800 9600 19200, parity e o n, data
// bits 7 8, stop bits 1 2) into commSet's BaudRate, Parity, DataBits and StopBits. False, and
// commSet untouched, for any other string.
bool MenuSettings(const QByteArray &text, CommSetType &commSet);
// The same into a line; false, and line untouched, for a string the menus do not offer.
bool MenuLine(const QByteArray &text, LineSettings &line);

} // namespace modFunction
