#pragma once
// Text between the widgets and the line: a widget holds Unicode text with "\n" line breaks, the
// line takes 8-bit characters with CR LF. One character is one byte, mapped as Latin-1.

#include <QByteArray>
#include <QString>

class QPlainTextEdit;

// The bytes as widget text: Latin-1, every CR LF a line break.
QString ToWidgetText(const QByteArray &bytes);

// The widget text as bytes: every line break a CR LF. A character outside Latin-1 has no byte;
// rather than send a substitute, this throws a Failure that names the character.
QByteArray FromWidgetText(const QString &text);

// The whole text of a multi-line box, with "\n" line breaks and every other character as typed.
QString BoxText(const QPlainTextEdit *box);
