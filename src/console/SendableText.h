#pragma once
// From the boxes to the line: a box holds Unicode text with "\n" line breaks, the line takes
// 8-bit characters with CR LF. One character is one byte, mapped as Latin-1; the other way is
// WidgetText.

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// The widget text as bytes: every line break a CR LF. A character outside Latin-1 has no byte;
// rather than send a substitute, this throws a Failure that names the character.
QByteArray FromWidgetText(const QString &text);

// The whole text of a multi-line box, with "\n" line breaks and every other character as typed.
QString BoxText(const QPlainTextEdit *box);
