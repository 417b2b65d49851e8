#include "modFunction.h"

namespace modFunction {
bool CheckBCC(const QByteArray &) { return false; }
} // namespace modFunction
