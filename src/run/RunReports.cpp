// What a run reports at its end beyond the Summary: a loop's lines per step and round, the
// losses, and the reports its options ask for.

#include "Runner.h"

#include <cmath>

void Runner::loopSummary() {
    const QList<RunRecord::StepStats> &stats = record.Stats();
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const RunRecord::StepStats &s = stats.at(i);
        events.Emit(RunEvent::StepTotals{
            int(i + 1), record.CaseName(int(i)), s.runs, s.passed, s.failed, s.firstFailedRound,
            s.interruptedRound, s.notRunRound, s.runs ? s.totalMs / s.runs : 0.0, s.maxMs});
    }
    const int rounds = roundsRun - (interruptedRound > 0 ? 1 : 0); // the rounds run to their end
    events.Emit(
        RunEvent::Loop{rounds, firstFailedRound, interruptedRound, interruptedBy, losses()});
}

int Runner::writeReport(int status) {
    if (reports.empty())
        return status;
    RunEvent::RunEnded e;
    e.record = &record;
    e.unit = UnitName(options);
    e.startedAt = startedAt;
    e.seconds = (Seam::NowMs() - startMs) / 1000;
    e.port = options.port;
    e.settings = options.settings;
    e.bcc = options.bcc;
    e.status = status;
    if (options.Loops())
        e.rounds = roundsRun - (interruptedRound > 0 ? 1 : 0);
    if (reportsLineErrors())
        e.lineErrors = counts.lineErrors;
    out.Flush(); // the lines so far before a report that goes to standard output
    bool written = true;
    for (const std::unique_ptr<ReportSink> &report : reports) {
        if (QString error; !report->Take(e, error)) {
            events.Emit(RunEvent::ReportFailed{report->Name(), error});
            written = false;
        }
    }
    // As for a log that could not be written to the end: the steps passed, their record not.
    return written || status != 0 ? status : LogIncompleteStatus;
}

std::optional<RunEvent::Losses> Runner::losses() const {
    if (options.reconnectMs <= 0)
        return std::nullopt;
    return RunEvent::Losses{counts.losses, counts.reconnects, counts.withoutUnitMs};
}
