// What a run reports at its end beyond the Summary: a loop's lines per step and round, the
// losses' words, and the JUnit report.

#include "JUnitReport.h"
#include "JsonFields.h"
#include "Runner.h"

#include <cmath>

void Runner::loopSummary() {
    const QList<RunRecord::StepStats> &stats = record.Stats();
    for (qsizetype i = 0; i < stats.size(); ++i) {
        const RunRecord::StepStats &s = stats.at(i);
        JsonFields fields;
        fields.insert(QStringLiteral("step"), int(i + 1));
        fields.insert(QStringLiteral("runs"), s.runs);
        fields.insert(QStringLiteral("passed"), s.passed);
        fields.insert(QStringLiteral("failed"), s.failed);
        fields.insert(QStringLiteral("firstFailedRound"), s.firstFailedRound);
        fields.insert(QStringLiteral("interruptedRound"), s.interruptedRound);
        fields.insert(QStringLiteral("notRunRound"), s.notRunRound);
        fields.insert(QStringLiteral("meanMs"),
                      s.runs ? std::round(s.totalMs / s.runs * 1000) / 1000 : 0.0);
        fields.insert(QStringLiteral("maxMs"), std::round(s.maxMs * 1000) / 1000);
        QByteArray line = "Steps : " + RecordText(record.CaseName(int(i))) + " : " +
                          QByteArray::number(s.passed) + " passed, " +
                          QByteArray::number(s.failed) + " failed";
        if (s.firstFailedRound > 0)
            line += ", first in round " + QByteArray::number(s.firstFailedRound);
        // The round a signal ended counts as neither: it is named as what it was.
        if (s.interruptedRound > 0)
            line += ", interrupted in round " + QByteArray::number(s.interruptedRound);
        else if (s.notRunRound > 0)
            line += ", not run in round " + QByteArray::number(s.notRunRound);
        out.Event("steps", line, fields);
    }
    JsonFields fields;
    const int rounds = roundsRun - (interruptedRound > 0 ? 1 : 0); // the rounds run to their end
    fields.insert(QStringLiteral("rounds"), rounds);
    fields.insert(QStringLiteral("firstFailedRound"), firstFailedRound);
    fields.insert(QStringLiteral("interruptedRound"), interruptedRound);
    QByteArray line =
        "Loop : " + QByteArray::number(rounds) + (rounds == 1 ? " round" : " rounds") + " run, " +
        (firstFailedRound > 0 ? "first failed round " + QByteArray::number(firstFailedRound)
                              : QByteArray("no round failed"));
    if (interruptedRound > 0) {
        fields.insert(QStringLiteral("signal"), interruptedBy);
        line += ", round " + QByteArray::number(interruptedRound) + " interrupted by " +
                interruptedBy.toLatin1();
    }
    line += lossesText();
    lossFields(fields);
    out.Event("loop", line, fields);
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
    out.Say(QStringLiteral("cannot write the JUnit report ") + error);
    out.Event("error", RecordText(QStringLiteral("Cannot write the JUnit report %1").arg(error)),
              JsonFields().insert(QStringLiteral("reason"), error));
    // As for a log that could not be written to the end: the steps passed, their record not.
    return status == 0 ? LogIncompleteStatus : status;
}

QByteArray Runner::lossesText() const {
    if (options.reconnectMs <= 0)
        return {};
    const auto n = [](int v) { return QByteArray::number(v); };
    return ", " + n(counts.losses) + (counts.losses == 1 ? " port lost, " : " ports lost, ") +
           n(counts.reconnects) + (counts.reconnects == 1 ? " reconnect, " : " reconnects, ") +
           QByteArray::number(counts.withoutUnitMs / 1000, 'f', 2) + " s without the unit";
}

void Runner::lossFields(JsonFields &fields) const {
    if (options.reconnectMs <= 0)
        return;
    fields.insert(QStringLiteral("losses"), counts.losses);
    fields.insert(QStringLiteral("reconnects"), counts.reconnects);
    fields.insert(QStringLiteral("msWithoutUnit"), std::round(counts.withoutUnitMs * 1000) / 1000);
}
