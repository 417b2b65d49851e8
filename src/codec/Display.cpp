#include "modFunction.h"

namespace modFunction {
QByteArray ConvertDisplay(const QByteArray &text, const QString &) { return text; }
QByteArray ReplaceString(const QByteArray &text, const QByteArray &, const QByteArray &) {
    return text;
}
} // namespace modFunction
