// How a run ends: the one end path that every end takes, and the ends that come from outside
// the steps (a signal, the device gone).

#include "Runner.h"

#include "Failure.h"

#include <cstdio>
#include <unistd.h>

// The one way a run ends, whatever ended it: the last step done (status 0 or 1), the port that
// could not be opened or went away (3), or a signal (128 + its number). It closes the port (what
// was written is already with the system and still goes out), writes Close when Open was
// written and the device is still there, the reports, the failures and the Summary; nothing
// else may write a run's last lines.
int Runner::endRun(int status) {
    if (ending)
        return status;
    ending = true;
    // The step in progress ends here, and the steps that never ran say why.
    if (record.InStep())
        record.EndStep(Seam::NowMs() - stepStartMs);
    record.NotRun(notRun);
    out.step = 0;
    out.round = 0;
    if (portOpened && !portGone) {
        Trapped([&] { MSComm1.SetPortOpen(false); });
        events.Emit(RunEvent::Closed{options.port});
    }
    status = summary(status);
    out.Flush(); // the caller may end the process at once
    std::fflush(nullptr);
    return status;
}

void Runner::interrupt(int signal) {
    if (ending)
        return; // the end is being written already; a second signal changes nothing
    const QString name = RunSignals::Name(signal);
    int step = 0;
    // --reconnect: between the step in which the port was lost and the reopen.
    QString during = lost ? QStringLiteral("while the lost port was waited for")
                          : QStringLiteral("before the first step");
    if (lost) {
        // The round of the lost step failed; the time without the unit runs to here.
        if (firstFailedRound == 0 && failureCount > roundFailuresBefore)
            firstFailedRound = round;
        counts.withoutUnitMs += Seam::NowMs() - lostAtMs;
    }
    if (current) {
        during = QStringLiteral("during step %1 (%2: %3)")
                     .arg(out.step)
                     .arg(QString::fromLatin1(where(*current)), current->text);
        step = out.step;
        // A round that a signal ends is neither passed nor failed: the failures before it in
        // the round count, the step in flight is an error of its own.
        if (firstFailedRound == 0 && failureCount > roundFailuresBefore)
            firstFailedRound = round;
        interruptedRound = round;
        fail(*current, "interrupted by " + name.toLatin1(), JUnit::Case::Error, "interrupted");
        record.Interrupt(QStringLiteral("interrupted by ") + name);
        notRun = QStringLiteral("not run: the run was interrupted by %1").arg(name);
    } else if (record.InStep()) {
        interruptedRound = 1;
    }
    interruptedBy = name;
    // A signal during the open (or before it) is the first step's error.
    record.Interrupt(QStringLiteral("interrupted by %1 %2").arg(name, during));
    events.Emit(RunEvent::Interrupted{name, during, step});
    // Straight out once the run's end is written: the signal can come deep inside a wait of
    // the engine, which must not go on to resend or answer.
    ::_exit(endRun(128 + signal));
}

void Runner::portLost(const QString &description) {
    events.Emit(RunEvent::PortLost{options.port, description});
    record.Fail(JUnit::Case::Error, QStringLiteral("port"), description);
    notRun = QStringLiteral("not run: the port was lost");
    portGone = true;
    // Straight out: the loss can be reported deep inside a wait of the engine.
    ::_exit(endRun(3));
}

int Runner::summary(int status) {
    out.record = nullptr;
    status = writeReport(status);
    events.Emit(RunEvent::Failures{failures, failureCount - int(failures.size()), options.quiet});
    if (options.Loops())
        loopSummary();
    return events.Emit(
        RunEvent::Summary{counts, totalSteps, reportsLineErrors(), losses(), status});
}
