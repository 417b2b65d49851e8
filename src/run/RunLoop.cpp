// The run of the steps: the port opened, the rounds of a loop, each step with its place in the
// report.

#include "JUnitReport.h"
#include "Quoted.h"
#include "Runner.h"

#include <QTimer>

#include <utility>

int Runner::Run(const QList<Step> &steps) {
    startedAt = QDateTime::currentDateTime();
    startMs = Seam::NowMs();
    record.Start(steps);
    out.record = &record;
    events.Steps(steps);
    // The open belongs to the first step's case: a port that cannot be opened is its error,
    // and so is a signal that came before it (it is taken here, before the open).
    totalSteps = int(steps.size());
    record.BeginStep(0, 1);
    signalsIn.Poll();
    if (const int failed = openPort(); failed != 0) {
        const bool busy = failed == BusyStatus;
        record.Fail(JUnit::Case::Error, QStringLiteral("port"),
                    busy ? QStringLiteral("the unit is busy: held by another program")
                         : QStringLiteral("the port could not be opened"));
        record.EndStep(0);
        notRun = busy ? QStringLiteral("not run: the unit is busy")
                      : QStringLiteral("not run: the port could not be opened");
        return endRun(failed);
    }
    record.Abandon();
    if (progressTimer)
        progressTimer->start();
    const bool loops = options.Loops();
    for (round = 1;; ++round) {
        if (options.repeat > 0 && round > options.repeat)
            break;
        if (!loops && round > 1)
            break;
        if (options.durationMs > 0 && round > 1 && Seam::NowMs() - startMs >= options.durationMs)
            break;
        if (loops) {
            out.round = round;
            events.Emit(RunEvent::Round{round, options.repeat});
        }
        ++roundsRun;
        if (round > 1)
            totalSteps += int(steps.size());
        const int failedBefore = roundFailuresBefore = failureCount;
        const bool go = runRound(steps);
        if (failureCount > failedBefore && firstFailedRound == 0)
            firstFailedRound = round;
        ++(failureCount > failedBefore ? roundsFailed : roundsPassed);
        if (!go || (options.untilFailure && failureCount > failedBefore))
            break;
    }
    return endRun(failureCount == 0 ? 0 : 1);
}

bool Runner::runRound(const QList<Step> &steps) {
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const int failedBefore = failureCount;
        runStep(steps, i);
        const bool lostHere = std::exchange(roundLost, false);
        if (options.stopOnFail && failureCount > failedBefore)
            return false;
        // The port was lost in this step and is back: the next round begins.
        if (lostHere && options.Loops())
            return true;
    }
    return true;
}

void Runner::runStep(const QList<Step> &steps, qsizetype i) {
    const Step &step = steps.at(i);
    current = &step;
    ++counts.stepsRun;
    out.step = int(i + 1);
    record.BeginStep(int(i), round);
    stepStartMs = Seam::NowMs();
    double ms = -1; // the step's time in the report, when it is not the whole step's
    events.Emit(RunEvent::StepStarted{out.step, &step});
    // A signal that no wait has taken yet (one step's end runs straight into the next send)
    // ends this step before it sends.
    signalsIn.Poll();
    switch (step.kind) {
    case Step::Send:
        send(step);
        ms = last.ms;
        // A failed command counts unless the next step expects its outcome.
        if (!last.ok && !lost && (i + 1 >= steps.size() || steps.at(i + 1).kind != Step::Expect))
            fail(step, "the command failed: " + last.status, JUnit::Case::Error, "transaction");
        break;
    case Step::Expect:
        expect(step);
        break;
    case Step::Listen:
        listen(step);
        break;
    case Step::Pause:
        waitFor(step.durationMs);
        break;
    }
    failLineErrors(step);
    // A write refused because the device went away: the service may not have said so yet.
    if (!MSComm1.PortOpen() && !lost)
        deviceLost(QStringLiteral("The device %1 went away").arg(Quoted(options.port, false)));
    // Quiet, the Lost line has shown this failure as it happened.
    if (lost)
        fail(step, "port lost", JUnit::Case::Error, "port", false);
    record.EndStep(ms >= 0 ? ms : Seam::NowMs() - stepStartMs);
    out.step = 0;
    current = nullptr;
    if (lost)
        reopenLost();
}
