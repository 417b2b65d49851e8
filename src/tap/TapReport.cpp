/*
 * Passes the judge's verdicts on as run events and also stores violations for the end.
 */
#include "TapReport.h"

void TapReport::Exchange(const RunEvent::TapExchange &exchange) {
    events.Emit(exchange);
}

void TapReport::Violation(TapSide by, const QByteArray &rule, const QByteArray &text) {
    events.Emit(RunEvent::TapViolation{SideName(by), rule, text});
    violations.Add(rule, text);
}
