#include "CheckStart.h"
#include "Failure.h"
#include "modFunction.h"

#include <cstring>

namespace modFunction {

using detail::LastLoopPosition;
using detail::LastPosition;

namespace {

Failure beginsBeyond(qsizetype pos) {
    return Failure::Overflow(QStringLiteral("an occurrence begins at position %1, beyond %2")
                                 .arg(pos)
                                 .arg(LastPosition));
}

// ReplaceString without its trap, so that ConvertDisplay's two calls share one box.
QByteArray replace(const QByteArray &text, const QByteArray &search,
                   const QByteArray &replacement) {
    if (search.isEmpty() || replacement == search)
        return text;
    qsizetype found = text.indexOf(search);
    if (found < 0)
        return text;
    const qsizetype n = search.size();
    if (n > LastPosition)
        throw Failure::Overflow(QStringLiteral("a search text of %1 characters is longer than %2")
                                    .arg(n)
                                    .arg(LastPosition));

    if (replacement.size() == n) {
        // In place: the search starts over at the first character each time, so a replacement
        // can form a further occurrence with its neighbours. Occurrences that end before the
        // overwritten characters cannot exist (the one found was the first), so the scan may
        // resume just in front of them and still finds the same first occurrence.
        QByteArray work = text;
        char *data = work.data();
        while (found >= 0) {
            if (found + 1 > LastPosition)
                throw beginsBeyond(found + 1);
            std::memcpy(data + found, replacement.constData(), size_t(n));
            found = work.indexOf(search, qMax<qsizetype>(0, found - n + 1));
        }
        return work;
    }

    // Otherwise work is what follows the previous occurrence (text from offset on); positions
    // count within it, and a replacement is never searched again.
    QByteArray done;
    qsizetype offset = 0;
    while (found >= 0) {
        const qsizetype pos = found - offset + 1;
        if (pos > LastPosition)
            throw beginsBeyond(pos);
        if (pos + n - 1 > LastLoopPosition)
            throw Failure::Overflow(QStringLiteral("an occurrence ends at position %1, beyond %2")
                                        .arg(pos + n - 1)
                                        .arg(LastLoopPosition));
        done.append(text.constData() + offset, found - offset);
        done.append(replacement);
        offset = found + n;
        found = text.indexOf(search, offset);
    }
    done.append(text.constData() + offset, text.size() - offset);
    return done;
}

} // namespace

QByteArray ConvertDisplay(const QByteArray &text, const QString &view) {
    QByteArray result;
    Trapped(
        [&] {
            if (view == QLatin1String("HEX")) {
                if (text.size() > LastLoopPosition)
                    throw Failure::Overflow(
                        QStringLiteral("the HEX view takes at most %1 characters, not %2")
                            .arg(LastLoopPosition)
                            .arg(text.size()));
                result = text.toHex(' ').toUpper();
            } else if (view == QLatin1String("ASCII")) {
                const QByteArray mark(1, '\x01');
                result = replace(replace(text, QByteArray(1, '\0'), mark), "\r", mark);
            }
        },
        [&] { result.clear(); });
    return result;
}

QByteArray ReplaceString(const QByteArray &text, const QByteArray &search,
                         const QByteArray &replacement) {
    QByteArray result;
    Trapped([&] { result = replace(text, search, replacement); }, [&] { result.clear(); });
    return result;
}

QByteArray ReplaceStringOrThrow(const QByteArray &text, const QByteArray &search,
                                const QByteArray &replacement) {
    return replace(text, search, replacement);
}

} // namespace modFunction
