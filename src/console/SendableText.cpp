#include "SendableText.h"

#include "Failure.h"

#include <QPlainTextEdit>
#include <QTextDocument>

QByteArray FromWidgetText(const QString &text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\n')) {
            bytes.append("\r\n");
        } else if (c.unicode() <= 0xFF) {
            bytes.append(char(c.unicode()));
        } else {
            char32_t code = c.unicode();
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(c, text.at(i + 1));
                length = 2;
            }
            const QString hex = QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
            throw Failure(QStringLiteral("Character \"%1\" (U+%2) cannot be sent: it has no "
                                         "single-byte code")
                              .arg(text.mid(i, length), hex));
        }
    }
    return bytes;
}

QString BoxText(const QPlainTextEdit *box) {
    // The raw text keeps a typed no-break space, which toPlainText() would turn into a blank.
    QString text = box->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}
