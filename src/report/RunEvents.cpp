/*
 * Turns the typed events of a run, a tap or a run over many units into a worded text line and a
 * set of JSON members, and passes both to the shared RunOutput. An Emit overload typically fills a
 * JsonFields, builds the line beside it and calls out.Event; Say adds a message on standard error
 * for errors. Text leaves out counts that say nothing, while JSON often keeps them as zeros. Steps
 * has to run before the first StepStarted, whose line is looked up by step number. The run's
 * Summary belongs last, because it settles the exit status from the state of the log.
 */
#include "RunEvents.h"

#include "FrameData.h"
#include "Quoted.h"
#include "SessionLog.h"

#include <cmath>
#include <cstdio>

namespace {
// A view of the bytes, not a copy: it holds only while the array lives, so it is used within the
// statement that inserts it.
QLatin1String text(const QByteArray &bytes) {
    return QLatin1String(bytes);
}

// Gives a QByteArray rather than a plain number, so that joining it to a string literal with +
// builds text. A bare integer added to a literal would move the pointer instead.
QByteArray n(qint64 v) {
    return QByteArray::number(v);
}

// The link names the device in most of its reasons; it is named once either way, quoted
// safely.
QString namedOnce(const QString &device, const QString &reason) {
    // The colon and blank belong to the test: with COM1 as the shown name, a reason that starts
    // "COM10: " is not taken for one that names the device already. Both arguments go into one arg
    // call, so a percent sign in the name is not read as a place marker.
    const QString shown = Quoted(device, false);
    return reason.startsWith(shown + QStringLiteral(": "))
               ? reason
               : QStringLiteral("%1: %2").arg(shown, reason);
}

// Keeps three decimals of a millisecond for the JSON members: 12.34567 becomes 12345.67, rounds to
// 12346 and comes back as 12.346.
double millis(double ms) {
    return std::round(ms * 1000) / 1000;
}

// Starts with a comma and a blank so that it can follow a finished phrase, as in the Loop line;
// the Summary cuts those two characters off. One loss, two reconnects and 1530 ms give ", 1 port
// lost, 2 reconnects, 1.53 s without the unit". Without a value it is empty, which differs from
// losses that are all zero.
QByteArray lossesText(const std::optional<RunEvent::Losses> &l) {
    if (!l)
        return {};
    return ", " + n(l->losses) + (l->losses == 1 ? " port lost, " : " ports lost, ") +
           n(l->reconnects) + (l->reconnects == 1 ? " reconnect, " : " reconnects, ") +
           QByteArray::number(l->withoutUnitMs / 1000, 'f', 2) + " s without the unit";
}

// Without a value no member is added at all, so a reader can tell "not counted" from a count of
// zero. The time stays in milliseconds here, where the text gives seconds.
void lossFields(const std::optional<RunEvent::Losses> &l, JsonFields &fields) {
    if (!l)
        return;
    fields.insert(QStringLiteral("losses"), l->losses);
    fields.insert(QStringLiteral("reconnects"), l->reconnects);
    fields.insert(QStringLiteral("msWithoutUnit"), millis(l->withoutUnitMs));
}

// The position is the index into the line error counts. A change of order has to be made in the
// Summary's JSON members too, which pick the same four counts by number.
const char *const kindNames[] = {"framing", "parity", "overrun", "break"};
} // namespace

// With all false, counts of 3, 0, 0 and 1 give "3 framing, 1 break", and four zeros give an empty
// text, which a caller has to expect.
QByteArray LineErrorsText(const std::array<qint64, 4> &kinds, bool all) {
    QByteArrayList parts;
    for (size_t k = 0; k < kinds.size(); ++k)
        if (all || kinds[k] > 0)
            parts << QByteArray::number(kinds[k]) + ' ' + kindNames[k];
    return parts.join(", ");
}

// Works in whole seconds, cut off and not rounded, and takes a negative time as zero: 59999 ms is
// "59s". A smaller unit that comes to zero is left out, so an hour is "1h". For 3725000 ms the
// 3725 seconds give 1 hour and 62 % 60 = 2 minutes, hence "1h2m", with the last 5 seconds dropped.
QByteArray Span(qint64 ms) {
    const qint64 s = qMax<qint64>(ms, 0) / 1000;
    if (s >= 3600)
        return n(s / 3600) + 'h' + (s / 60 % 60 ? n(s / 60 % 60) + 'm' : QByteArray());
    if (s >= 60)
        return n(s / 60) + 'm' + (s % 60 ? n(s % 60) + 's' : QByteArray());
    return n(s) + 's';
}

QByteArray RunEvent::Expectation::Wanted() const {
    QByteArray wanted = expected.toLatin1();
    if (withData)
        wanted += " carrying \"" + wantedData + '"';
    // A limit of zero means that none was set, so no time is named; Got and the expect event read
    // it the same way.
    if (limitMs > 0)
        wanted += " within " + QByteArray::number(limitMs) + " ms";
    return wanted;
}

// Adds only the detail that explains the miss. A wrong code stands alone, a right code brings its
// fault, and the data is named only when there is no fault and it differs. With A expected and
// received, other data "X", a limit of 250 and 312.5 ms taken, it reads: A carrying "X" after
// 312.50 ms.
QByteArray RunEvent::Expectation::Got() const {
    QByteArray got = code.toLatin1();
    if (code == QLatin1String("OK") || code == QLatin1String("failure"))
        got += " (" + status + ')';
    // An answer that names the code but is not one whole, intact frame meets nothing.
    if (code == expected && !fault.isEmpty())
        got += " (" + fault + ')';
    else if (code == expected && withData && dataDiffers)
        got += " carrying \"" + data + '"';
    // The time is given whenever a limit was set, even when the code was already wrong.
    if (limitMs > 0)
        got += " after " + QByteArray::number(ms, 'f', 2) + " ms";
    return got;
}

// The script pointer is followed without a test, so it has to be set, and the Step it points to
// has to outlive this failure, which may be worded only at the end of the run. Round 0 stands for
// no loop and drops the prefix.
QByteArray RunEvent::Failed::Line() const {
    const QByteArray at = script->Where().toLatin1();
    return (round > 0 ? "round " + n(round) + ": " + at : at) + ": " + RecordText(script->text) +
           ": " + what;
}

// The list starts afresh on each call, and the line of step number i + 1 lies at index i. The
// place and the text are filled in by one arg call, so a percent sign and digit in a script's own
// text is not replaced.
void RunEvents::Steps(const QList<Step> &steps) {
    stepLines.clear();
    for (qsizetype i = 0; i < steps.size(); ++i)
        stepLines << RecordText(QStringLiteral("Step %1 (%2) : %3")
                                    .arg(i + 1)
                                    .arg(steps.at(i).Where(), steps.at(i).text));
}

void RunEvents::Emit(const RunEvent::LineState &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    out.Event("line", RecordText(e.text), fields);
}

void RunEvents::Emit(const RunEvent::Monitor &e) {
    out.Event("monitor", e.text);
}

void RunEvents::Emit(const RunEvent::Traffic &e) {
    out.Traffic(e.mode, e.bytes, {}, {}, true);
}

void RunEvents::Emit(const RunEvent::Status &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("status"), text(e.status));
    fields.insert(QStringLiteral("code"), e.code);
    out.Event("status", e.caption, fields);
}

void RunEvents::Emit(const RunEvent::Box &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("title"), e.title);
    out.Event("box", RecordText(e.title + QStringLiteral(": ") + e.prompt), fields);
}

// The text line and standard error get the reason with the device named once, while the JSON
// member keeps the reason as it came, since the device has a member of its own. The busy member
// appears only when it is true.
void RunEvents::Emit(const RunEvent::OpenFailed &e) {
    const QString named = namedOnce(e.device, e.reason);
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("reason"), e.reason);
    if (e.busy)
        fields.insert(QStringLiteral("busy"), true);
    out.Event("error", RecordText(QStringLiteral("Cannot open %1").arg(named)), fields);
    out.Say(QStringLiteral("cannot open ") + named);
}

// The wait is turned into a double before the division, so that 1500 ms reads as 1.5 s; in whole
// numbers it would come out as 1.
void RunEvents::Emit(const RunEvent::Waiting &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("reason"), e.reason);
    fields.insert(QStringLiteral("waitMs"), e.waitMs);
    out.Event("wait",
              RecordText(QStringLiteral("Waiting : %1; waiting up to %2 s")
                             .arg(namedOnce(e.device, e.reason))
                             .arg(double(e.waitMs) / 1000)),
              fields);
}

// The JSON member drops the fraction of a millisecond, while the text rounds to a tenth of a
// second: 2750.9 gives 2750 and "2.8 s".
void RunEvents::Emit(const RunEvent::Waited &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("ms"), qint64(e.ms));
    out.Event("wait", "Waited : " + QByteArray::number(e.ms / 1000, 'f', 1) + " s for the unit",
              fields);
}

void RunEvents::Emit(const RunEvent::Opened &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("settings"), text(e.settings));
    out.Event("open", Record::PortOpened(e.device, e.settings), fields);
}

void RunEvents::Emit(const RunEvent::Closed &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    out.Event("close", Record::PortClosed(e.device), fields);
}

void RunEvents::Emit(const RunEvent::PortLost &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("reason"), e.reason);
    out.Event("error", RecordText(QStringLiteral("Port lost : %1").arg(e.reason)), fields);
    out.Say(QStringLiteral("port lost: ") + e.reason);
}

// Unlike PortLost, this is an event of its own kind and says nothing on standard error, because
// the run goes on waiting for the port.
void RunEvents::Emit(const RunEvent::Lost &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("reason"), e.reason);
    out.Event("lost", RecordText(QStringLiteral("Lost : %1").arg(e.reason)), fields);
}

void RunEvents::Emit(const RunEvent::Reconnected &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("ms"), millis(e.ms));
    out.Event("reconnect",
              RecordText(QStringLiteral("Reconnect : %1 after %2 s")
                             .arg(Quoted(e.device, false))
                             .arg(e.ms / 1000, 0, 'f', 2)),
              fields);
}

void RunEvents::Emit(const RunEvent::Outcome &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("code"), e.code);
    fields.insert(QStringLiteral("status"), text(e.status));
    fields.insert(QStringLiteral("sends"), e.sends);
    fields.insert(QStringLiteral("ms"), millis(e.ms));
    // Collects what follows the count of sends, and either part may be missing. With code A, two
    // sends, the fault "X" and one data frame the line ends: A after 2 sends, not a whole frame:
    // X, then 1 data frame of the unit.
    QByteArray fault;
    if (!e.fault.isEmpty()) {
        fields.insert(QStringLiteral("fault"), text(e.fault));
        fault = ", not a whole frame: " + e.fault;
    }
    if (e.dataFrames > 0) {
        fields.insert(QStringLiteral("dataFrames"), e.dataFrames);
        fault += ", then " + n(e.dataFrames) +
                 (e.dataFrames == 1 ? " data frame" : " data frames") + " of the unit";
    }
    out.Event("outcome",
              "Outcome : " + e.code.toLatin1() + " after " + n(e.sends) +
                  (e.sends == 1 ? " send" : " sends") + fault,
              fields);
}

// In JSON, data is what was wanted and received is what came. The first is there only when the
// expect named data, so a wish for empty data stays distinct from no wish at all. The time is
// always a member, limit or not.
void RunEvents::Emit(const RunEvent::Expectation &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("expected"), e.expected);
    if (e.withData)
        fields.insert(QStringLiteral("data"), DataLines(e.wantedData));
    if (e.limitMs > 0)
        fields.insert(QStringLiteral("limitMs"), e.limitMs);
    fields.insert(QStringLiteral("ms"), millis(e.ms));
    fields.insert(QStringLiteral("code"), e.code);
    fields.insert(QStringLiteral("received"), DataLines(e.data));
    fields.insert(QStringLiteral("met"), e.met);
    // Used for a met expect alone, and shown only against a limit: "met, A within 250 ms (12.30
    // ms)". A failed one gets its time from Got, so it is not named twice.
    const QByteArray took = QByteArray::number(e.ms, 'f', 2) + " ms";
    if (e.met)
        out.Event("expect",
                  "Expect : met, " + e.Wanted() + (e.limitMs > 0 ? " (" + took + ')' : ""), fields);
    else
        out.Event("expect", "Expect : FAILED, wanted " + e.Wanted() + ", got " + e.Got(), fields);
}

void RunEvents::Emit(const RunEvent::Listened &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("answered"), e.answered);
    fields.insert(QStringLiteral("givenUp"), e.givenUp);
    fields.insert(QStringLiteral("ms"), qint64(e.ms));
    out.Event("listen",
              "Listen : " + n(e.answered) + " data frames answered, " + n(e.givenUp) +
                  " given up with DLE, in " + QByteArray::number(e.ms / 1000, 'f', 1) + " s",
              fields);
}

// Shown without JSON members. The log gets the same failure at the end, when Failures is emitted
// with quiet set.
void RunEvents::Emit(const RunEvent::FailedNow &e) {
    out.Show("failed", "Failed : " + e.failure.Line());
}

// The step has to lie between 1 and the number of steps last given to Steps, as the lookup does
// not check it. The script pointer must be set as well; it supplies both the name and the value of
// the second member.
void RunEvents::Emit(const RunEvent::StepStarted &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("step"), e.step);
    fields.insert(e.script->OriginWord(), e.script->number);
    out.Event("step", stepLines.at(e.step - 1), fields);
}

void RunEvents::Emit(const RunEvent::Round &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("of"), e.of);
    out.Event("round", "Round : " + n(e.round) + (e.of > 0 ? " of " + n(e.of) : ""), fields);
}

// The text names a total, a first failed round, a planned duration or reconnects only when they
// are above zero, while the JSON object carries them all. A full line reads: Progress : round 12
// of 100, 10 passed, 1 failed (round 7), 12m5s of 1h, 1 reconnect.
void RunEvents::Emit(const RunEvent::Progress &e) {
    QByteArray line = "Progress : round " + n(e.round);
    if (e.of > 0)
        line += " of " + n(e.of);
    line += ", " + n(e.passed) + " passed, " + n(e.failed) + " failed";
    if (e.firstFailedRound > 0)
        line += " (round " + n(e.firstFailedRound) + ')';
    line += ", " + Span(e.ms);
    if (e.durationMs > 0)
        line += " of " + Span(e.durationMs);
    if (e.reconnects > 0)
        line += ", " + n(e.reconnects) + (e.reconnects == 1 ? " reconnect" : " reconnects");
    JsonFields fields;
    fields.insert(QStringLiteral("round"), e.round);
    fields.insert(QStringLiteral("of"), e.of);
    fields.insert(QStringLiteral("passed"), e.passed);
    fields.insert(QStringLiteral("failed"), e.failed);
    fields.insert(QStringLiteral("firstFailedRound"), e.firstFailedRound);
    fields.insert(QStringLiteral("ms"), e.ms);
    fields.insert(QStringLiteral("durationMs"), e.durationMs);
    fields.insert(QStringLiteral("reconnects"), e.reconnects);
    // About the run, not the step under way: it stays out of the step's lines in the report.
    RunRecord *const lines = out.record;
    // The record is taken away for this one call and must be put back right after it; an early
    // return in between would keep the step's later lines out of the report.
    out.record = nullptr;
    out.Event("progress", line, fields);
    out.record = lines;
}

void RunEvents::Emit(const RunEvent::Interrupted &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("signal"), e.signal);
    // Step 0 means that the signal came between steps, so no step is named.
    if (e.step > 0)
        fields.insert(QStringLiteral("step"), e.step);
    out.Event("interrupted",
              RecordText(QStringLiteral("Interrupted : %1 %2").arg(e.signal, e.during)), fields);
    out.Say(e.signal + ' ' + e.during);
}

// Each failure is worded once, and that text serves the log or event and standard error alike. A
// round member is added only for a failure in a loop.
void RunEvents::Emit(const RunEvent::Failures &e) {
    for (const RunEvent::Failed &failed : e.failures) {
        const QByteArray failure = failed.Line();
        JsonFields fields;
        fields.insert(QStringLiteral("step"), failed.step);
        if (failed.round > 0)
            fields.insert(QStringLiteral("round"), failed.round);
        // Quiet, standard output has shown each one already.
        if (e.quiet)
            out.Log(QDateTime::currentDateTime(), "Failed : " + failure);
        else
            out.Event("failed", "Failed : " + failure, fields);
        // Every error is said on standard error too, for a reader of the status alone.
        out.Say(QStringLiteral("failed: ") + QString::fromLocal8Bit(Record::Escape(failure)));
    }
    // These are the failures beyond the list, told as a single count. It goes out as an event in a
    // quiet run too, and is not repeated on standard error.
    if (e.more > 0)
        out.Event("failed",
                  "Failed : " + n(e.more) + " more failures (the lines above name each one)",
                  JsonFields().insert(QStringLiteral("more"), e.more));
}

// The line is first logged as if the log were whole, and only the result of that write decides
// what the event and the return value say. The wording is therefore made by a function of that
// result and may be built twice, once for the log and once for the event.
int RunEvents::Emit(const RunEvent::Summary &e) {
    const RunCounts &c = e.counts;
    // A run whose log could not be written to the end is no pass: its record is not whole.
    const auto final = [&](bool incomplete) {
        return incomplete && e.status == 0 ? LogIncompleteStatus : e.status;
    };
    // The text of the losses brings its own leading comma and blank; mid(2) takes them off,
    // because here each part ends with a comma instead.
    const auto summaryLine = [&](bool incomplete) {
        return "Summary : " + n(c.stepsRun) + " of " + n(e.totalSteps) + " steps run, " +
               n(c.expectationsMet) + " expectations met, " + n(c.expectationsFailed) +
               " failed, " + n(c.sends) + (c.sends == 1 ? " send, " : " sends, ") +
               n(c.naksReceived) + " NAKs received, " + n(c.framesAnswered) +
               " data frames answered (" + n(c.framesGivenUp) + " given up with DLE), " +
               (e.lineErrors ? "line errors " + LineErrorsText(c.lineErrors) + ", "
                             : QByteArray()) +
               (e.losses ? lossesText(e.losses).mid(2) + ", " : QByteArray()) + "exit status " +
               n(final(incomplete)) +
               (incomplete ? QByteArray(", the log is incomplete") : QByteArray());
    };
    // The summary is the log's last line: when that very line fails, standard output says so.
    const QDateTime when = QDateTime::currentDateTime();
    // A log that failed earlier is not written to again. With no log open the write is skipped,
    // and it does not count as a failure.
    bool incomplete = out.LogFailed();
    if (!incomplete && out.log.IsOpen())
        incomplete = !out.Log(when, summaryLine(false));
    // Has to follow the attempt to log, since a failed write there can still turn a pass into
    // status 4. The JSON member, the event's text and the return value all rest on the same
    // result.
    const int status = final(incomplete);
    JsonFields fields;
    fields.insert(QStringLiteral("steps"), c.stepsRun);
    fields.insert(QStringLiteral("of"), e.totalSteps);
    fields.insert(QStringLiteral("expectationsMet"), c.expectationsMet);
    fields.insert(QStringLiteral("expectationsFailed"), c.expectationsFailed);
    fields.insert(QStringLiteral("sends"), c.sends);
    fields.insert(QStringLiteral("naksReceived"), c.naksReceived);
    fields.insert(QStringLiteral("framesAnswered"), c.framesAnswered);
    fields.insert(QStringLiteral("framesGivenUp"), c.framesGivenUp);
    // Named only when the port reports line errors, so that a missing object means not known, and
    // zeros mean that none came.
    if (e.lineErrors) {
        JsonFields kinds;
        kinds.insert(QStringLiteral("framing"), c.lineErrors[0]);
        kinds.insert(QStringLiteral("parity"), c.lineErrors[1]);
        kinds.insert(QStringLiteral("overrun"), c.lineErrors[2]);
        kinds.insert(QStringLiteral("break"), c.lineErrors[3]);
        fields.insert(QStringLiteral("lineErrors"), kinds);
    }
    lossFields(e.losses, fields);
    if (incomplete)
        fields.insert(QStringLiteral("logIncomplete"), true);
    fields.insert(QStringLiteral("exit"), status);
    // Takes the time fixed before the log was written, so the log's line and the event carry the
    // same one.
    out.Event("summary", summaryLine(incomplete), fields, false, when);
    return status;
}

// The run count and the mean and longest times are told in JSON alone. Four passed, one failed, a
// first failure in round 3 and a signal in round 6 give: 4 passed, 1 failed, first in round 3,
// interrupted in round 6.
void RunEvents::Emit(const RunEvent::StepTotals &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("step"), e.step);
    fields.insert(QStringLiteral("runs"), e.runs);
    fields.insert(QStringLiteral("passed"), e.passed);
    fields.insert(QStringLiteral("failed"), e.failed);
    fields.insert(QStringLiteral("firstFailedRound"), e.firstFailedRound);
    fields.insert(QStringLiteral("interruptedRound"), e.interruptedRound);
    fields.insert(QStringLiteral("notRunRound"), e.notRunRound);
    fields.insert(QStringLiteral("meanMs"), millis(e.meanMs));
    fields.insert(QStringLiteral("maxMs"), millis(e.maxMs));
    QByteArray line = "Steps : " + RecordText(e.name) + " : " + n(e.passed) + " passed, " +
                      n(e.failed) + " failed";
    if (e.firstFailedRound > 0)
        line += ", first in round " + n(e.firstFailedRound);
    // The round a signal ended counts as neither: it is named as what it was.
    if (e.interruptedRound > 0)
        line += ", interrupted in round " + n(e.interruptedRound);
    else if (e.notRunRound > 0)
        line += ", not run in round " + n(e.notRunRound);
    out.Event("steps", line, fields);
}

void RunEvents::Emit(const RunEvent::Loop &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("rounds"), e.rounds);
    fields.insert(QStringLiteral("firstFailedRound"), e.firstFailedRound);
    fields.insert(QStringLiteral("interruptedRound"), e.interruptedRound);
    QByteArray line = "Loop : " + n(e.rounds) + (e.rounds == 1 ? " round" : " rounds") + " run, " +
                      (e.firstFailedRound > 0 ? "first failed round " + n(e.firstFailedRound)
                                              : QByteArray("no round failed"));
    // The signal is read only when a round was interrupted; otherwise neither the text nor the
    // JSON mentions one.
    if (e.interruptedRound > 0) {
        fields.insert(QStringLiteral("signal"), e.signal);
        line += ", round " + n(e.interruptedRound) + " interrupted by " + e.signal.toLatin1();
    }
    line += lossesText(e.losses);
    lossFields(e.losses, fields);
    out.Event("loop", line, fields);
}

void RunEvents::Emit(const RunEvent::ReportFailed &e) {
    out.Say(QStringLiteral("cannot write %1 %2").arg(e.report, e.error));
    out.Event("error", RecordText(QStringLiteral("Cannot write %1 %2").arg(e.report, e.error)),
              JsonFields().insert(QStringLiteral("reason"), e.error));
}

// Uses the same "open" event as a run's own port; the side member is what tells the two ports of a
// tap apart.
void RunEvents::Emit(const RunEvent::TapOpened &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("side"), QLatin1String(e.side));
    fields.insert(QStringLiteral("settings"), text(e.settings));
    out.Event("open", "The " + e.side + "'s port : " + Record::PortOpened(e.device, e.settings),
              fields);
}

// The event names the side and the device, while standard error gets the device and reason only.
void RunEvents::Emit(const RunEvent::TapOpenFailed &e) {
    const QString named = namedOnce(e.device, e.reason);
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("side"), QLatin1String(e.side));
    fields.insert(QStringLiteral("reason"), e.reason);
    out.Event("error",
              RecordText(
                  QStringLiteral("Cannot open the %1's port %2").arg(QLatin1String(e.side), named)),
              fields);
    out.Say(QStringLiteral("cannot open ") + named);
}

void RunEvents::Emit(const RunEvent::TapStarted &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("passive"), e.passive);
    out.Event("tap",
              e.passive ? QByteArray("Tap : listening to both directions, sending nothing")
                        : QByteArray("Tap : forwarding between the controller and the unit"),
              fields);
}

// Passes on the time at which the first byte came, so the traffic is not dated by the later moment
// of this call.
void RunEvents::Emit(const RunEvent::TapTraffic &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("from"), QLatin1String(e.side));
    out.Traffic(e.mode, e.bytes, fields, e.when);
}

void RunEvents::Emit(const RunEvent::TapFrame &e) {
    QByteArray line = "Frame : from the " + e.side + ", " +
                      (e.code.isEmpty() ? QByteArray("no code") : "code " + e.code);
    QStringList jsonLines;
    for (const QByteArray &data : e.lines) {
        line += " \"" + data + '"';
        jsonLines.append(QString::fromLatin1(data));
    }
    // The order of these tests is the rule: a frame over the limit is called that whatever else
    // holds, and one cut off is not also blamed for its block check. Only a complete frame within
    // the limit is judged right or WRONG. The JSON members still give checkOk and complete
    // separately.
    line += e.overLimit   ? ", over the limit of " + n(e.maxFrame) + " bytes"
            : !e.complete ? QByteArray(", cut off")
            : e.checkOk   ? QByteArray(", block check right")
                          : QByteArray(", block check WRONG");
    JsonFields fields;
    fields.insert(QStringLiteral("from"), QLatin1String(e.side));
    fields.insert(QStringLiteral("code"), QString::fromLatin1(e.code));
    fields.insert(QStringLiteral("lines"), jsonLines);
    fields.insert(QStringLiteral("checkOk"), e.checkOk);
    fields.insert(QStringLiteral("complete"), e.complete);
    if (e.overLimit)
        fields.insert(QStringLiteral("overLimit"), true);
    // The raw bytes as pairs of capital hex digits with blanks between, so the bytes 2 and 79 read
    // "02 4F".
    fields.insert(QStringLiteral("hex"), QString::fromLatin1(e.bytes.toHex(' ').toUpper()));
    out.Event("frame", line, fields);
}

void RunEvents::Emit(const RunEvent::TapExchange &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("kind"), QString::fromLatin1(e.kind));
    fields.insert(QStringLiteral("code"), QString::fromLatin1(e.code));
    fields.insert(QStringLiteral("answer"), QString::fromLatin1(e.answer));
    // A negative time means that no answer came, and then the member is missing instead of showing
    // -1. Otherwise it is rounded to whole milliseconds, 12.5 to 13.
    if (e.ms >= 0)
        fields.insert(QStringLiteral("ms"), qint64(std::llround(e.ms)));
    out.Event("exchange", e.text, fields);
}

void RunEvents::Emit(const RunEvent::TapViolation &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("by"), QLatin1String(e.by));
    fields.insert(QStringLiteral("rule"), QString::fromLatin1(e.rule));
    out.Event("violation", "Violation : " + e.text, fields);
}

void RunEvents::Emit(const RunEvent::TapLost &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("side"), QLatin1String(e.side));
    fields.insert(QStringLiteral("reason"), e.reason);
    out.Event(
        "error",
        RecordText(
            QStringLiteral("Port lost : the %1's port: %2").arg(QLatin1String(e.side), e.reason)),
        fields);
    out.Say(QStringLiteral("port lost: ") + e.reason);
}

void RunEvents::Emit(const RunEvent::TapClosed &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("side"), QLatin1String(e.side));
    out.Event("close", "The " + e.side + "'s port : " + Record::PortClosed(e.device), fields);
}

// Words the line on the spot from the step itself, so unlike StepStarted it does not depend on an
// earlier call of Steps. The script pointer must be set.
void RunEvents::Emit(const RunEvent::TapStep &e) {
    JsonFields at;
    at.insert(QStringLiteral("step"), e.step);
    at.insert(e.script->OriginWord(), e.script->number);
    out.Event(
        "step",
        RecordText(
            QStringLiteral("Step %1 (%2) : %3").arg(e.step).arg(e.script->Where(), e.script->text)),
        at);
}

// The rule goes to JSON only; the text line relies on the wording it is given. Nothing is said on
// standard error, unlike for a run's failures.
void RunEvents::Emit(const RunEvent::TapFailures &e) {
    for (const auto &[rule, line] : e.lines) {
        JsonFields failed;
        failed.insert(QStringLiteral("rule"), QString::fromLatin1(rule));
        out.Event("failed", "Failed : " + line, failed);
    }
}

// The status is passed through as given, with no look at the log such as a run's Summary takes.
// The counts by rule come twice, as a list for JSON and as ready words for the text, and the
// caller has to keep the two in agreement. The time is rounded to whole milliseconds in JSON and
// to a tenth of a second in the text: 12345.6 gives 12346 and "12.3 s".
void RunEvents::Emit(const RunEvent::TapSummary &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("ms"), qint64(std::llround(e.ms)));
    fields.insert(QStringLiteral("bytesFromController"), e.bytesFromController);
    fields.insert(QStringLiteral("bytesFromUnit"), e.bytesFromUnit);
    fields.insert(QStringLiteral("framesFromController"), e.framesFromController);
    fields.insert(QStringLiteral("framesFromUnit"), e.framesFromUnit);
    fields.insert(QStringLiteral("commands"), e.commands);
    fields.insert(QStringLiteral("dataFrames"), e.dataFrames);
    fields.insert(QStringLiteral("violations"), e.violations);
    JsonFields byRule;
    for (const auto &[rule, count] : e.byRule)
        byRule.insert(QString::fromLatin1(rule), count);
    fields.insert(QStringLiteral("byRule"), byRule);
    fields.insert(QStringLiteral("exit"), e.status);
    out.Event("summary",
              "Summary : tapped " + QByteArray::number(e.ms / 1000, 'f', 1) + " s, " +
                  n(e.bytesFromController) + " bytes and " + n(e.framesFromController) +
                  " frames from the controller, " + n(e.bytesFromUnit) + " bytes and " +
                  n(e.framesFromUnit) + " frames from the unit, " + n(e.commands) +
                  " commands and " + n(e.dataFrames) + " data frames judged, " + n(e.violations) +
                  " violations" +
                  (e.countsText.isEmpty() ? QByteArray() : " (" + e.countsText + ')') +
                  ", exit status " + n(e.status),
              fields);
}

void RunEvents::Emit(const RunEvent::UnitEnded &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("unit"), e.label);
    fields.insert(QStringLiteral("device"), e.device);
    fields.insert(QStringLiteral("exit"), e.status);
    fields.insert(QStringLiteral("result"), e.result);
    // The label leads a text line, as on the units' own lines; jsonl has it as a member.
    const QByteArray line = "Unit : " + e.result.toUtf8() + ", exit status " + n(e.status);
    // The label is put in front only where the format labels its text lines: for a unit labelled A
    // with the result "passed" that gives "[A] Unit : passed, exit status 0".
    out.Event("unit", out.Format().LabelsText() ? "[" + e.label.toUtf8() + "] " + line : line,
              fields);
}

// The counts are shown as they come: nothing here checks that passed, failed, lost and other add
// up to the units.
void RunEvents::Emit(const RunEvent::UnitsSummary &e) {
    JsonFields fields;
    fields.insert(QStringLiteral("units"), e.units);
    fields.insert(QStringLiteral("passed"), e.passed);
    fields.insert(QStringLiteral("failed"), e.failed);
    fields.insert(QStringLiteral("lost"), e.lost);
    fields.insert(QStringLiteral("other"), e.other);
    fields.insert(QStringLiteral("exit"), e.status);
    out.Event("units",
              "Units : " + n(e.units) + " units, " + n(e.passed) + " passed, " + n(e.failed) +
                  " failed, " + n(e.lost) + " port not opened or lost, " + n(e.other) +
                  " other, exit status " + n(e.status),
              fields);
}

// Works without a RunOutput, so it sets the time, event, text and step members itself and writes
// straight to standard output.
void EmitUsageErrorJsonl(const QString &reason) {
    JsonFields o;
    o.insert(QStringLiteral("time"), QLatin1String(Record::TimeStamp(Record::Now())));
    o.insert(QStringLiteral("event"), QStringLiteral("error"));
    o.insert(QStringLiteral("text"), reason);
    o.insert(QStringLiteral("exit"), 2);
    o.insert(QStringLiteral("step"), 0); // about the run: no step has begun
    // One object and its line end make one jsonl line, put out by a single write of its known
    // length.
    const QByteArray line = o.toJson() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Pushes the line out at once, so that a reader on a pipe has it without waiting for the
    // buffer to fill.
    std::fflush(stdout);
}
