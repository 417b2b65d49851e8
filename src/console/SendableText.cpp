#include "SendableText.h"

#include <QPlainTextEdit>
#include <QTextDocument>

QString BoxText(const QPlainTextEdit *box) {
    // The raw text keeps a typed no-break space, which toPlainText() would turn into a blank.
    QString text = box->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}
