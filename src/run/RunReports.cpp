// What a run reports at its end beyond the Summary: a loop's lines per step and round, the
// losses' words, and the JUnit report.

#include "JUnitReport.h"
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
    if (options.junit.isEmpty())
        return status;
    JUnit::Suite suite = record.Suite(UnitName(options), (Seam::NowMs() - startMs) / 1000);
    suite.timestamp = startedAt;
    suite.properties = {{QStringLiteral("port"), options.port},
                        {QStringLiteral("settings"), options.settings},
                        {QStringLiteral("bcc"), QString::number(options.bcc)},
                        {QStringLiteral("exit"), QString::number(status)}};
    if (options.Loops())
        suite.properties.append({QStringLiteral("rounds"),
                                 QString::number(roundsRun - (interruptedRound > 0 ? 1 : 0))});
    if (reportsLineErrors())
        suite.properties.append(
            {QStringLiteral("lineErrors"), QString::fromLatin1(LineErrorsText(counts.lineErrors))});
    QString error;
    out.Flush(); // the lines so far before a report that goes to standard output
    if (JUnit::WriteReportFile(options.junit, JUnit::Report({suite}), error))
        return status;
    events.Emit(RunEvent::ReportFailed{error});
    // As for a log that could not be written to the end: the steps passed, their record not.
    return status == 0 ? LogIncompleteStatus : status;
}

std::optional<RunEvent::Losses> Runner::losses() const {
    if (options.reconnectMs <= 0)
        return std::nullopt;
    return RunEvent::Losses{counts.losses, counts.reconnects, counts.withoutUnitMs};
}
