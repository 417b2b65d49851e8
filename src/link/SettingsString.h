#pragma once

#include "modResorce.h"

#include <QByteArray>

namespace modFunction {

// The line settings as the service takes them: baud,parity letter,data bits,stop bits.
QByteArray SettingsString(const CommSetType &commSet);

} // namespace modFunction
