#include "modFunction.h"

// Placeholder bodies; the codec is filled in with its tests.
namespace modFunction {
QByteArray MakeFrame(const QByteArray &command) { return command; }
QByteArray AddBCC(const QByteArray &text, qint16, qint16, quint8) { return text; }
} // namespace modFunction
