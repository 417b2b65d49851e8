// How a run ends: the one end path that every end takes, and the ends that come from outside
// the steps (a signal, the device gone).

#include "Runner.h"

#include "Failure.h"
#include "JsonFields.h"

#include <cstdio>
#include <unistd.h>

// The one way a run ends, whatever ended it: the last step done (status 0 or 1), the port that
// could not be opened or went away (3), or a signal (128 + its number). It closes the port (what
// was written is already with the system and still goes out), writes Close when Open was
// written and the device is still there, the failures and the Summary, then runs every report
// hooked in with OnRunEnd. A later report (a JUnit file, a timing table) hooks in there and so
// is written on every one of these ends; nothing else may write a run's last lines.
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
        JsonFields fields;
        fields.insert(QStringLiteral("device"), options.port);
        out.Event("close", Record::PortClosed(options.port), fields);
    }
    status = summary(status);
    for (const EndHook &hook : endHooks)
        hook(*this, status);
    out.Flush(); // the caller may end the process at once
    std::fflush(nullptr);
    return status;
}

void Runner::interrupt(int signal) {
    if (ending)
        return; // the end is being written already; a second signal changes nothing
    const QString name = RunSignals::Name(signal);
    JsonFields fields;
    fields.insert(QStringLiteral("signal"), name);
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
        fields.insert(QStringLiteral("step"), out.step);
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
    out.Event("interrupted", RecordText(QStringLiteral("Interrupted : %1 %2").arg(name, during)),
              fields);
    out.Say(name + ' ' + during);
    // Straight out once the run's end is written: the signal can come deep inside a wait of
    // the engine, which must not go on to resend or answer.
    ::_exit(endRun(128 + signal));
}

void Runner::portLost(const QString &description) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), options.port);
    fields.insert(QStringLiteral("reason"), description);
    out.Event("error", RecordText(QStringLiteral("Port lost : %1").arg(description)), fields);
    out.Say(QStringLiteral("port lost: ") + description);
    record.Fail(JUnit::Case::Error, QStringLiteral("port"), description);
    notRun = QStringLiteral("not run: the port was lost");
    portGone = true;
    // Straight out: the loss can be reported deep inside a wait of the engine.
    ::_exit(endRun(3));
}

int Runner::summary(int status) {
    out.record = nullptr;
    status = writeReport(status);
    for (qsizetype i = 0; i < failures.size(); ++i) {
        const QByteArray &failure = failures.at(i);
        JsonFields fields;
        fields.insert(QStringLiteral("step"), failuresAt.at(i).first);
        if (failuresAt.at(i).second > 0)
            fields.insert(QStringLiteral("round"), failuresAt.at(i).second);
        // Quiet, standard output has shown each one already.
        if (options.quiet)
            out.Log(QDateTime::currentDateTime(), "Failed : " + failure);
        else
            out.Event("failed", "Failed : " + failure, fields);
        // Every error is said on standard error too, for a reader of the status alone.
        out.Say(QStringLiteral("failed: ") + QString::fromLocal8Bit(Record::Escape(failure)));
    }
    if (failureCount > failures.size())
        out.Event("failed",
                  "Failed : " + QByteArray::number(failureCount - failures.size()) +
                      " more failures (the lines above name each one)",
                  JsonFields().insert(QStringLiteral("more"), failureCount - int(failures.size())));
    if (options.Loops())
        loopSummary();
    // A run whose log could not be written to the end is no pass: its record is not whole.
    const auto final = [&](bool incomplete) {
        return incomplete && status == 0 ? LogIncompleteStatus : status;
    };
    const auto n = [](int v) { return QByteArray::number(v); };
    const auto line = [&](bool incomplete) {
        return "Summary : " + n(counts.stepsRun) + " of " + n(totalSteps) + " steps run, " +
               n(counts.expectationsMet) + " expectations met, " + n(counts.expectationsFailed) +
               " failed, " + n(counts.sends) + (counts.sends == 1 ? " send, " : " sends, ") +
               n(counts.naksReceived) + " NAKs received, " + n(counts.framesAnswered) +
               " data frames answered (" + n(counts.framesGivenUp) + " given up with DLE), " +
               (reportsLineErrors() ? "line errors " + LineErrorsText(counts.lineErrors) + ", "
                                    : QByteArray()) +
               (options.reconnectMs > 0 ? lossesText().mid(2) + ", " : QByteArray()) +
               "exit status " + n(final(incomplete)) +
               (incomplete ? QByteArray(", the log is incomplete") : QByteArray());
    };
    // The summary is the log's last line: when that very line fails, standard output says so.
    const QDateTime when = QDateTime::currentDateTime();
    bool incomplete = out.LogFailed();
    if (!incomplete && out.log.IsOpen())
        incomplete = !out.Log(when, line(false));
    status = final(incomplete);
    JsonFields fields;
    fields.insert(QStringLiteral("steps"), counts.stepsRun);
    fields.insert(QStringLiteral("of"), totalSteps);
    fields.insert(QStringLiteral("expectationsMet"), counts.expectationsMet);
    fields.insert(QStringLiteral("expectationsFailed"), counts.expectationsFailed);
    fields.insert(QStringLiteral("sends"), counts.sends);
    fields.insert(QStringLiteral("naksReceived"), counts.naksReceived);
    fields.insert(QStringLiteral("framesAnswered"), counts.framesAnswered);
    fields.insert(QStringLiteral("framesGivenUp"), counts.framesGivenUp);
    if (reportsLineErrors()) {
        JsonFields kinds;
        kinds.insert(QStringLiteral("framing"), counts.lineErrors[0]);
        kinds.insert(QStringLiteral("parity"), counts.lineErrors[1]);
        kinds.insert(QStringLiteral("overrun"), counts.lineErrors[2]);
        kinds.insert(QStringLiteral("break"), counts.lineErrors[3]);
        fields.insert(QStringLiteral("lineErrors"), kinds);
    }
    lossFields(fields);
    if (incomplete)
        fields.insert(QStringLiteral("logIncomplete"), true);
    fields.insert(QStringLiteral("exit"), status);
    out.Event("summary", line(incomplete), fields, false, when);
    return status;
}
