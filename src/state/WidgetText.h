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
