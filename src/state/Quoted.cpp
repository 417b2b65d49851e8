#include "Quoted.h"

namespace {

// A code point as \xHH (a byte of Latin-1) or \uHHHH, in upper-case hex.
QString escaped(char32_t u) {
    const bool byte = u <= 0xFF;
    return (byte ? QStringLiteral("\\x") : QStringLiteral("\\u")) +
           QString::number(uint(u), 16).toUpper().rightJustified(byte ? 2 : 4, u'0');
}

} // namespace

QString Quoted(const QString &text, bool quotes) {
    constexpr qsizetype Shown = 80;
    QString shown;
    qsizetype i = 0;
    for (; i < text.size() && i < Shown; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (u == u'\r') {
            shown += QLatin1String("\\r");
        } else if (u == u'\n') {
            shown += QLatin1String("\\n");
        } else if (u == u'\t') {
            shown += QLatin1String("\\t");
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A character beyond the first plane: printable or not as a whole.
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::isPrint(code))
                shown += QStringView(text).sliced(i, 2);
            else
                shown += QStringLiteral("\\U") +
                         QString::number(uint(code), 16).toUpper().rightJustified(8, u'0');
            ++i;
        } else if (c.isPrint() && !c.isSurrogate()) {
            shown += c;
        } else {
            // C0, DEL, C1, format characters (bidirectional overrides), lone surrogates.
            shown += escaped(u);
        }
    }
    if (i < text.size())
        shown += QStringLiteral("... (%1 characters)").arg(text.size());
    return quotes ? u'"' + shown + u'"' : shown;
}
