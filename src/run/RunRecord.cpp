#include "RunRecord.h"

#include <QSysInfo>

#include <algorithm>

void RunRecord::Start(const QList<Step> &s, bool arguments) {
    steps = s;
    fromArguments = arguments;
    stats = QList<StepStats>(steps.size());
    current = -1;
}

void RunRecord::BeginStep(int index, int r) {
    current = index;
    round = r;
    failed = false;
    result = JUnit::Case::Passed;
    type.clear();
    reason.clear();
    lines.clear();
    linesDropped = 0;
}

void RunRecord::Fail(JUnit::Case::Result r, const QString &t, const QString &why) {
    if (current < 0 || failed)
        return;
    failed = true;
    result = r;
    type = t;
    reason = why;
}

void RunRecord::Line(const QByteArray &line) {
    if (current < 0)
        return;
    if (lines.size() + line.size() + 1 > LinesBound) {
        ++linesDropped;
        return;
    }
    lines += line + '\n';
}

void RunRecord::EndStep(double ms) {
    if (current < 0)
        return;
    StepStats &s = stats[current];
    ++s.runs;
    s.totalMs += ms;
    s.maxMs = std::max(s.maxMs, ms);
    QString text = QString::fromUtf8(lines);
    if (linesDropped > 0)
        text += QStringLiteral("(%1 more lines not kept here; the log and standard output have "
                               "them all)\n")
                    .arg(linesDropped);
    if (failed) {
        ++s.failed;
        if (s.firstFailedRound == 0) {
            s.firstFailedRound = round;
            s.firstResult = result;
            s.firstType = type;
            s.firstReason = reason;
            s.lines = text;
            s.linesRound = round;
        }
    } else {
        ++s.passed;
    }
    if (s.firstFailedRound == 0) {
        s.lines = text;
        s.linesRound = round;
    }
    current = -1;
}

void RunRecord::NotRun(const QString &why) {
    for (StepStats &s : stats)
        if (s.runs == 0 && s.notRun.isEmpty())
            s.notRun = why;
}

QString RunRecord::CaseName(int index) const {
    const int width = int(QString::number(steps.size()).size());
    return QStringLiteral("%1. %2").arg(QString::number(index + 1).rightJustified(width, u'0'),
                                        steps.at(index).text);
}

JUnit::Suite RunRecord::Suite(const QString &name, double seconds) const {
    JUnit::Suite suite;
    suite.name = name;
    suite.seconds = seconds;
    suite.hostname = QSysInfo::machineHostName();
    const QString classname = JUnit::ClassName(name);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const StepStats &s = stats.at(i);
        JUnit::Case c;
        c.name = CaseName(int(i));
        c.classname = classname;
        c.seconds = s.totalMs / 1000;
        c.out = s.lines;
        const QString where =
            QStringLiteral("%1 %2")
                .arg(fromArguments ? QStringLiteral("argument") : QStringLiteral("line"))
                .arg(steps.at(i).number);
        if (s.runs == 0) {
            c.result = JUnit::Case::Skipped;
            c.message = s.notRun.isEmpty() ? QStringLiteral("not run") : s.notRun;
        } else if (s.firstFailedRound > 0) {
            c.result = s.firstResult;
            c.type = s.firstType;
            c.message = s.firstReason;
            if (s.runs > 1)
                c.message += QStringLiteral(" (round %1; failed in %2 of %3 rounds)")
                                 .arg(s.firstFailedRound)
                                 .arg(s.failed)
                                 .arg(s.runs);
            c.message = where + QStringLiteral(": ") + c.message;
        }
        if (s.runs > 1)
            c.out = QStringLiteral("%1 rounds: %2 passed, %3 failed; %4 ms on average, at most "
                                   "%5 ms. The lines of round %6:\n")
                        .arg(s.runs)
                        .arg(s.passed)
                        .arg(s.failed)
                        .arg(s.totalMs / s.runs, 0, 'f', 2)
                        .arg(s.maxMs, 0, 'f', 2)
                        .arg(s.linesRound) +
                    c.out;
        suite.cases << c;
    }
    return suite;
}
