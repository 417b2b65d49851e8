#pragma once
// What each step of a run came to, round by round: the cases of the JUnit report and the
// per-step lines of a loop's summary. Its memory is bounded however long the run: a step keeps
// its counts and times, the first failure of its first failed round, and the lines of one round
// (the first failed one, else the latest), at most LinesBound characters of them.

#include "JUnitReport.h"
#include "Script.h"

#include <QByteArray>
#include <QList>
#include <QString>

class RunRecord {
public:
    static constexpr qsizetype LinesBound = 64 * 1024;

    struct StepStats {
        int runs = 0;
        int passed = 0;
        int failed = 0; // failures and errors
        double totalMs = 0;
        double maxMs = 0;
        int firstFailedRound = 0;
        JUnit::Case::Result firstResult = JUnit::Case::Passed;
        QString firstType, firstReason;
        QString lines; // of the first failed round, else of the latest round
        int linesRound = 0;
        QString notRun; // why the step never ran, if it did not
        // A signal ended the run: the round it came in, and in it this step was the one in
        // flight (interrupted) or one that never began (notRunRound). That round of the step
        // is neither passed nor failed, and not in runs or the times.
        int interruptedRound = 0;
        int notRunRound = 0;
        QString interruptedReason;
        QString interruptedLines;
    };

    void Start(const QList<Step> &steps);

    // The step at index (from 0) of round (from 1) begins: its lines start to gather.
    void BeginStep(int index, int round);
    // The current step failed; the first reason of a step counts.
    void Fail(JUnit::Case::Result result, const QString &type, const QString &reason);
    // A signal ended the current step: its round of it counts as neither passed nor failed
    // (its reason, an error, is the case's), and the steps after it in the round never began.
    void Interrupt(const QString &reason);
    // One line of the current step, as the record writes it.
    void Line(const QByteArray &line);
    // The current step ended; ms is its time (a command's: its transaction).
    void EndStep(double ms);
    bool InStep() const { return current >= 0; }
    // The current step's lines belong to no step after all.
    void Abandon() { current = -1; }
    // The steps that have not run in any round are marked with why.
    void NotRun(const QString &why);

    const QList<StepStats> &Stats() const { return stats; }

    // The report's suite: name is the unit.
    JUnit::Suite Suite(const QString &name, double seconds) const;
    // A case's name: its step number and the step as written ("3. expect A"), zero-padded so
    // that a reader that sorts by name keeps the order.
    QString CaseName(int index) const;

private:
    QList<Step> steps;
    QList<StepStats> stats;
    int current = -1;
    int round = 0;
    bool failed = false;
    bool interrupted = false;
    QString interruptedReason;
    JUnit::Case::Result result = JUnit::Case::Passed;
    QString type, reason;
    QByteArray lines;
    qsizetype linesDropped = 0;
};
