#pragma once
// The fixed texts of the monitor: the help text it holds at start-up, the About banner and the
// view separators.

#include <QByteArray>

namespace ConsoleTexts {

// Every line ends with CR LF, the last one included.
QByteArray HelpText();

// Seven lines joined by CR LF, no CR LF after the last.
QByteArray AboutBanner(const QByteArray &title, const QByteArray &version, const QByteArray &date);

inline constexpr char NextAsciiMode[] = "------------Next ASCII Mode----------------";
inline constexpr char NextHexMode[] = "------------Next HEX Mode-----------------";

} // namespace ConsoleTexts
