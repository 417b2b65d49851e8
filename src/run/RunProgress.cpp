// Where a long run stands, on its own line: every --progress TIME, and at once on SIGUSR1.

#include "JsonFields.h"
#include "Runner.h"

#include <QTimer>

QByteArray Runner::Span(qint64 ms) {
    const qint64 s = qMax<qint64>(ms, 0) / 1000;
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    if (s >= 3600)
        return n(s / 3600) + 'h' + (s / 60 % 60 ? n(s / 60 % 60) + 'm' : QByteArray());
    if (s >= 60)
        return n(s / 60) + 'm' + (s % 60 ? n(s % 60) + 's' : QByteArray());
    return n(s) + 's';
}

void Runner::progress() {
    if (ending)
        return;
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    // Before the first round begins (the port still opening) the line is about that round.
    const int at = qMax(round, 1);
    const qint64 ms = qint64(Seam::NowMs() - startMs);
    QByteArray line = "Progress : round " + n(at);
    if (options.repeat > 0)
        line += " of " + n(options.repeat);
    line += ", " + n(roundsPassed) + " passed, " + n(roundsFailed) + " failed";
    if (firstFailedRound > 0)
        line += " (round " + n(firstFailedRound) + ')';
    line += ", " + Span(ms);
    if (options.durationMs > 0)
        line += " of " + Span(options.durationMs);
    if (counts.reconnects > 0)
        line +=
            ", " + n(counts.reconnects) + (counts.reconnects == 1 ? " reconnect" : " reconnects");
    JsonFields fields;
    fields.insert(QStringLiteral("round"), at);
    fields.insert(QStringLiteral("of"), options.repeat);
    fields.insert(QStringLiteral("passed"), roundsPassed);
    fields.insert(QStringLiteral("failed"), roundsFailed);
    fields.insert(QStringLiteral("firstFailedRound"), firstFailedRound);
    fields.insert(QStringLiteral("ms"), ms);
    fields.insert(QStringLiteral("durationMs"), options.durationMs);
    fields.insert(QStringLiteral("reconnects"), counts.reconnects);
    // About the run, not the step under way: it stays out of the step's lines in the report.
    RunRecord *const stepLines = out.record;
    out.record = nullptr;
    out.Event("progress", line, fields);
    out.record = stepLines;
}
