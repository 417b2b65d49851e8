#pragma once
// Between the system's 8-bit texts and widget text: Latin-1, and a CR LF becomes the widget's
// line break.

#include <QByteArray>
#include <QString>

inline QString WidgetText(const QByteArray &bytes) {
    QString text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// A traffic line (a prefix and the rendering of the bytes) as one line of a text box: Latin-1,
// and a CR or LF inside the data is shown by its symbol (U+240D, U+240A) instead of breaking
// the line; no Latin-1 character maps to either, so the bytes can still be told back.
inline QString TrafficLineText(const QByteArray &line) {
    QString text = QString::fromLatin1(line);
    text.replace(QLatin1Char('\r'), QChar(0x240D));
    text.replace(QLatin1Char('\n'), QChar(0x240A));
    return text;
}
