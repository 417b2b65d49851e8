#include "TapReport.h"

void TapReport::Exchange(const QByteArray &text, const JsonFields &fields) {
    events.Emit(RunEvent::TapExchange{text, &fields});
}

void TapReport::Violation(TapSide by, const QByteArray &rule, const QByteArray &text) {
    events.Emit(RunEvent::TapViolation{SideName(by), rule, text});
    violations.Add(rule, text);
}
