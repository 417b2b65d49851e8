#pragma once
// From the boxes to the line: a box holds Unicode text with "\n" line breaks; Catalogue::LineBytes
// makes the bytes of it (the other way is WidgetText).

#include <QString>

class QPlainTextEdit;

// The whole text of a multi-line box, with "\n" line breaks and every other character as typed.
QString BoxText(const QPlainTextEdit *box);
