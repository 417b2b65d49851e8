/*
 * Tallies each step of a run over its rounds and turns the tallies into JUnit cases. Start comes
 * first; then each step goes through BeginStep, any Line, Fail or Interrupt calls, and EndStep,
 * which folds the scratch state of the current step into its entry in stats. Suite reads only
 * steps and stats, so a step still open is not in its result. Outside a step current is -1, and
 * those calls do nothing.
 */
#include "RunRecord.h"

#include <QSysInfo>

#include <algorithm>

void RunRecord::Start(const QList<Step> &s) {
    steps = s;
    stats = QList<StepStats>(steps.size());
    current = -1;
}

// The index is not checked here, and EndStep uses it on stats, so it must lie within the list
// given to Start.
void RunRecord::BeginStep(int index, int r) {
    current = index;
    round = r;
    failed = false;
    interrupted = false;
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

void RunRecord::Interrupt(const QString &why) {
    if (current < 0 || interrupted)
        return;
    interrupted = true;
    interruptedReason = why;
}

void RunRecord::Line(const QByteArray &line) {
    if (current < 0)
        return;
    // The 1 is the newline. With 65,530 bytes held, a 5-byte line just fits and a 6-byte one is
    // dropped; a shorter line after it may still be kept, so the gap need not be at the end.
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
    // Tested before failed: an interrupted round leaves the counts, the times and the first
    // failure untouched.
    if (interrupted) {
        s.interruptedRound = round;
        s.interruptedReason = interruptedReason;
        s.interruptedLines = QString::fromUtf8(lines);
        // Steps run in list order, so only the later ones missed this round; the earlier ones have
        // already ended theirs.
        for (qsizetype i = current + 1; i < stats.size(); ++i)
            stats[i].notRunRound = round;
        current = -1;
        return;
    }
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
        // Rounds count from 1, so 0 means no failure yet. Later failures raise the count but leave
        // the first one's details alone.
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
    // Each passing round replaces the lines until a round fails; from then on the failed round's
    // lines stay.
    if (s.firstFailedRound == 0) {
        s.lines = text;
        s.linesRound = round;
    }
    current = -1;
}

void RunRecord::NotRun(const QString &why) {
    // Covers steps that never ran and those a signal cut off in a later round. A reason already
    // set is kept.
    for (StepStats &s : stats)
        if ((s.runs == 0 || s.notRunRound > 0) && s.notRun.isEmpty())
            s.notRun = why;
}

QString RunRecord::CaseName(int index) const {
    // The width is that of the highest step number: with 12 steps, index 2 gives "03. " and the
    // step's text.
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
        int linesRound = s.linesRound;
        const QString where = steps.at(i).Where();
        // What the rounds before a signal came to, for a case that the signal decides.
        const QString rounds = s.runs == 1 ? QStringLiteral("the round before")
                                           : QStringLiteral("the %1 rounds before").arg(s.runs);
        // Empty when the signal came in the step's first round. Interrupted in round 4 after three
        // passes, it reads " (round 4; passed in the 3 rounds before)".
        const QString before =
            s.runs == 0 ? QString()
            : s.failed == 0
                ? QStringLiteral(" (round %1; passed in %2)").arg(s.interruptedRound).arg(rounds)
                : QStringLiteral(" (round %1; failed in %2 of %3, first in round %4: %5)")
                      .arg(s.interruptedRound)
                      .arg(s.failed)
                      .arg(rounds)
                      .arg(s.firstFailedRound)
                      .arg(s.firstReason);
        // The order of these branches matters: interruption outranks an earlier failure, which
        // then survives in the message and the lines. A step that passed every round matches no
        // branch and keeps the default result of a case.
        if (s.interruptedRound > 0) {
            // The step in flight when the signal came: an error that names it.
            c.result = JUnit::Case::Error;
            c.type = QStringLiteral("interrupted");
            c.message = where + QStringLiteral(": ") + s.interruptedReason + before;
            if (s.firstFailedRound == 0) {
                c.out = s.interruptedLines;
                linesRound = s.interruptedRound;
            }
        } else if (s.runs == 0) {
            c.result = JUnit::Case::Skipped;
            c.message = s.notRun.isEmpty() ? QStringLiteral("not run") : s.notRun;
        } else if (s.notRunRound > 0 && s.firstFailedRound == 0) {
            // It passed in every round before the one a signal ended ahead of it.
            c.result = JUnit::Case::Skipped;
            QString why = s.notRun.isEmpty() ? QStringLiteral("not run") : s.notRun;
            // 7 is the length of "not run", so "not run: why" becomes "not run in round 4: why".
            if (why.startsWith(QLatin1String("not run")))
                why.insert(7, QStringLiteral(" in round %1").arg(s.notRunRound));
            c.message = why + QStringLiteral(" (passed in %1)").arg(rounds);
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
        // A single round needs no heading unless the lines come from another one: passed in round
        // 1, interrupted in round 2. Both conditions need at least one run, so the average never
        // divides by zero.
        if (s.runs > 1 || (s.runs == 1 && linesRound != s.linesRound))
            c.out = QStringLiteral("%1 rounds: %2 passed, %3 failed; %4 ms on average, at most "
                                   "%5 ms. The lines of round %6:\n")
                        .arg(s.runs)
                        .arg(s.passed)
                        .arg(s.failed)
                        .arg(s.totalMs / s.runs, 0, 'f', 2)
                        .arg(s.maxMs, 0, 'f', 2)
                        .arg(linesRound) +
                    c.out;
        suite.cases << c;
    }
    return suite;
}
