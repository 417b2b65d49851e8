#pragma once
// The judge's verdicts as the run's events: each exchange and violation goes out as it is
// decided, and the violations are kept for the run's end.

#include "RunEvents.h"
#include "TapJudge.h"
#include "TapViolations.h"

class TapReport : public TapJudge::Report {
public:
    TapReport(RunEvents &events, TapViolations &violations)
        : events(events), violations(violations) {}
    void Exchange(const RunEvent::TapExchange &exchange) override;
    void Violation(TapSide by, const QByteArray &rule, const QByteArray &text) override;

private:
    RunEvents &events;
    TapViolations &violations;
};
