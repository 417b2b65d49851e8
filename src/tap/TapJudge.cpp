/*
 * Follows the line as two state records: one for the controller's command waiting on the unit, one
 * for the unit's own frame waiting on the controller. Take first lets decide settle whatever had
 * run out by the item's start, then moves the records on; Tick runs the same decide on time alone.
 * Items must therefore come in time order. In both records sinceMs is the moment from which the
 * current wait is measured.
 */
#include "TapJudge.h"

#include <cmath>

namespace {

using modFunction::ControlAnswer;

QByteArray ms(double value) {
    return QByteArray::number(qint64(std::llround(value))) + " ms";
}

QByteArray quoted(const QByteArray &code) {
    return code.isEmpty() ? QByteArray("without a code") : '"' + code + '"';
}

// An answer as the exchange lines name it: a frame by its code, a control character by name.
QByteArray answerName(const TapItem &item) {
    return item.kind == TapItem::Frame ? "frame " + quoted(item.Code()) : item.Name();
}

} // namespace

TapJudge::TapJudge(Report &r, double answer, int retries)
    : report(r), answerMs(answer), retryMax(retries) {}

void TapJudge::violation(TapSide by, const QByteArray &rule, const QByteArray &text) {
    ++counts.violations;
    report.Violation(by, rule, text);
}

// took is -1 where no answer was timed, as for a missing resend or a run that ended too early.
void TapJudge::exchange(const char *kind, const QByteArray &code, const QByteArray &answer,
                        double took, const QByteArray &text) {
    report.Exchange(RunEvent::TapExchange{kind, code, answer, took, text});
}

void TapJudge::Take(TapSide from, const TapItem &item) {
    // What its first byte's time decides is decided first, however late the timer was: the
    // verdict is the same whichever comes first, the read or the Tick.
    if (from == (command.awaitingResend ? TapSide::Controller : TapSide::Unit))
        command.itemUnderWay = false;
    // A command that ended at 0 with an answer time of 1000 ms is judged unanswered here if the
    // item starts at 1001, and its record is cleared. A frame from the unit is then handled as a
    // data frame of its own, not as the late answer.
    decide(item.startMs);
    // Without this return a CR read after the resend had begun would count as the unit's answer to
    // it, since unitItem takes anything but NAK as one.
    if (item.trailer)
        return; // the CR of a NAK already judged
    // Reporting does not stop the item: a frame with a wrong check still opens a command, answers
    // one, or counts as a failure of a data frame.
    if (item.kind == TapItem::Frame && !item.checkOk)
        violation(from, "block-check",
                  QByteArray("the ") + SideName(from) + "'s frame " + quoted(item.Code()) +
                      (item.complete    ? QByteArray(" has a wrong block check")
                       : item.overLimit ? " is over the limit: longer than " +
                                              QByteArray::number(TapFrameReader::MaxFrame) +
                                              " bytes, the most the codec checks"
                                        : " was cut off before its terminator and block check"));
    if (from == TapSide::Controller)
        controllerItem(item);
    else
        unitItem(item);
}

// One frame can close a waiting data frame, close a waiting command and open the next command, so
// the steps fall through in that order instead of returning.
void TapJudge::controllerItem(const TapItem &item) {
    if (data.active && !data.awaitingResend) {
        const ControlAnswer answer = item.Answer();
        if (answer == ControlAnswer::Ack || answer == ControlAnswer::Nak ||
            answer == ControlAnswer::Dle)
            return answerDataFrame(item);
        // Any other item passes the data frame over, even noise. It is counted as finished, but no
        // exchange is reported for it.
        dataFrameUnanswered(", the controller sent " + item.Name() + " instead");
        dataFrameEnds();
    } else if (data.active && item.kind == TapItem::Frame) {
        // The controller moves on before the unit sent the frame again.
        exchange("data", data.code, "no resend", -1,
                 "Exchange : data frame " + quoted(data.code) +
                     " from the unit: the controller went on before the unit sent it again");
        data.active = false;
        ++counts.dataFrames;
    }
    if (item.kind != TapItem::Frame)
        return; // an ACK to an answer (which needs none), or noise: nothing to judge
    if (command.active && command.awaitingResend) {
        // The whole frame is compared, header to block check. A resend that differs in one byte is
        // judged as not sent, and the new frame starts over with sends at 1.
        if (item.bytes == command.frame) {
            ++command.sends;
            command.awaitingResend = false;
            command.sinceMs = item.endMs;
            return;
        }
        commandNotResent(", the controller sent another frame");
    } else if (command.active) {
        // Told as an exchange with the answer "none", not as a violation; the frame at hand then
        // opens the next command below.
        exchange("command", command.code, "none", -1,
                 "Exchange : command " + quoted(command.code) +
                     ": the controller sent the next frame before the unit answered");
        command.active = false;
        ++counts.commands;
    }
    // Must run before the record is replaced, because it still holds the frame that was NAKed.
    // With three sends allowed, the same bytes starting within the answer time after the third NAK
    // are the fourth send; later they are simply a new command.
    if (command.overflow && item.bytes == command.frame &&
        item.startMs - command.sinceMs <= answerMs)
        violation(TapSide::Controller, "fourth-send",
                  "command " + quoted(command.code) + " sent again after NAK to all " +
                      QByteArray::number(retryMax) + " sends");
    command = Command();
    command.active = true;
    command.frame = item.bytes;
    command.code = item.Code();
    command.sends = 1;
    command.sinceMs = item.endMs;
}

// While a command waits for its answer, whatever the unit sends except NAK is that answer, noise
// and damaged frames included. A frame is judged as a data frame only when no command is open or
// the controller owes a resend.
void TapJudge::unitItem(const TapItem &item) {
    if (command.active && !command.awaitingResend) {
        if (item.Answer() != ControlAnswer::Nak)
            return commandAnswered(item);
        // With retryMax at 3, a NAK to send 1 or 2 waits for a resend; a NAK to send 3 goes on to
        // the overflow below.
        if (command.sends < retryMax) {
            command.awaitingResend = true;
            command.sinceMs = item.endMs;
            return;
        }
        exchange("command", command.code, "NAK-overflow", item.startMs - command.sinceMs,
                 "Exchange : command " + quoted(command.code) + " NAKed at all " +
                     QByteArray::number(command.sends) + " sends");
        ++counts.commands;
        command.active = false;
        // The record stays, inactive, so that controllerItem can recognise one send too many by
        // its frame and this time.
        command.overflow = true;
        command.sinceMs = item.endMs;
        return;
    }
    if (item.kind == TapItem::Frame)
        unitDataFrame(item);
}

// The time runs from the end of the last send to the first byte of the answer: sends ending at 200
// and 500 and an answer starting at 540 give 40 ms and 2 sends.
void TapJudge::commandAnswered(const TapItem &item) {
    const double took = item.startMs - command.sinceMs;
    const QByteArray name = item.Name();
    exchange("command", command.code, name, took,
             "Exchange : command " + quoted(command.code) + " answered " + answerName(item) +
                 " by the unit in " + ms(took) + " (" + QByteArray::number(command.sends) +
                 (command.sends == 1 ? " send)" : " sends)"));
    ++counts.commands;
    command = Command();
}

void TapJudge::commandNotResent(const QByteArray &why) {
    violation(TapSide::Controller, "no-resend",
              "the NAK to command " + quoted(command.code) + " (send " +
                  QByteArray::number(command.sends) + ") was not answered by a resend" + why);
    ++counts.commands;
    command = Command();
}

void TapJudge::unitDataFrame(const TapItem &item) {
    // Any frame from the unit passes for the resend; its bytes and code are not compared with the
    // earlier ones. failures carries over, so that wrong frames add up across resends.
    if (data.active && data.awaitingResend) {
        data.awaitingResend = false;
        data.overdue = false; // a new answer time
        data.code = item.Code();
        data.lastOk = item.checkOk;
        if (!item.checkOk)
            ++data.failures;
        data.sinceMs = item.endMs;
        return;
    }
    if (data.active) {
        dataFrameUnanswered(", the unit sent the next frame first");
        dataFrameEnds();
    }
    data = DataFrame();
    data.active = true;
    data.code = item.Code();
    data.lastOk = item.checkOk;
    data.failures = item.checkOk ? 0 : 1;
    data.sinceMs = item.endMs;
}

void TapJudge::answerDataFrame(const TapItem &item) {
    const double took = item.startMs - data.sinceMs;
    const QByteArray name = item.Name();
    // With retryMax at 3, the first and second wrong frames are due NAK and the third DLE. An
    // intact resend is due ACK whatever failed before it.
    const ControlAnswer due = data.lastOk                 ? ControlAnswer::Ack
                              : data.failures >= retryMax ? ControlAnswer::Dle
                                                          : ControlAnswer::Nak;
    const QByteArray frame = "data frame " + quoted(data.code) + " from the unit";
    if (item.Answer() != due)
        violation(TapSide::Controller, "wrong-answer",
                  frame + (data.lastOk ? " (block check right)" : " (block check wrong)") +
                      " answered " + name + " where " + modFunction::ControlName(due) + " is due");
    exchange("data", data.code, name, took,
             "Exchange : " + frame + " answered " + name + " by the controller in " + ms(took) +
                 (took > answerMs ? ", later than " + ms(answerMs) : QByteArray()));
    // Goes by the answer sent, not the one due: even a wrongly given NAK makes the unit's resend
    // the next thing awaited.
    if (item.Answer() == ControlAnswer::Nak) {
        data.awaitingResend = true;
        data.sinceMs = item.endMs;
        return;
    }
    dataFrameEnds();
}

// Said once per frame, at the first moment it is known: its answer time passed, or the
// controller or the unit went on without its answer.
void TapJudge::dataFrameUnanswered(const QByteArray &how) {
    if (!data.overdue)
        violation(TapSide::Controller, "unanswered",
                  "data frame " + quoted(data.code) + " from the unit not answered with ACK, " +
                      "NAK or DLE" + how);
    data.overdue = true;
}

void TapJudge::dataFrameEnds() {
    data.active = false;
    ++counts.dataFrames;
}

void TapJudge::Tick(double nowMs, double controllerSinceMs, double unitSinceMs) {
    const double awaitedSince = command.awaitingResend ? controllerSinceMs : unitSinceMs;
    // A command that ended at 0 is not given up at 1010 if its answer began at 990. Take clears
    // the hold once that item is whole. Data frames have no such hold; LateHorizonMs covers their
    // late answers.
    command.itemUnderWay =
        command.active && awaitedSince >= 0 && awaitedSince - command.sinceMs <= answerMs;
    decide(nowMs);
}

// The comparisons are strict, so an answer that starts exactly at the limit is still in time.
void TapJudge::decide(double nowMs) {
    if (command.active && !command.itemUnderWay && nowMs - command.sinceMs > answerMs) {
        if (command.awaitingResend) {
            commandNotResent(" within " + ms(answerMs));
        } else {
            violation(TapSide::Unit, "no-answer",
                      "command " + quoted(command.code) + " not answered by the unit within " +
                          ms(answerMs));
            ++counts.commands;
            command = Command();
        }
    }
    if (command.overflow && nowMs - command.sinceMs > answerMs)
        command.overflow = false;
    // A missing resend from the unit ends the exchange without a violation, unlike the
    // controller's in commandNotResent.
    if (data.active && data.awaitingResend && nowMs - data.sinceMs > answerMs) {
        exchange("data", data.code, "no resend", -1,
                 "Exchange : data frame " + quoted(data.code) +
                     " from the unit: no resend after the NAK within " + ms(answerMs));
        data.active = false;
        ++counts.dataFrames;
    } else if (data.active && !data.awaitingResend) {
        // After 1000 ms the violation is reported but the record stays active, so a NAK at 4000 ms
        // still reaches answerDataFrame. A jump past the horizon passes both tests, so the
        // violation comes before the end.
        if (nowMs - data.sinceMs > answerMs)
            dataFrameUnanswered(" within " + ms(answerMs));
        if (nowMs - data.sinceMs > LateHorizonMs)
            dataFrameEnds(); // no answer is taken as its answer any more
    }
}

void TapJudge::End(double nowMs) {
    // Called without start times, so a half-received answer no longer holds back a verdict whose
    // time has passed.
    Tick(nowMs);
    // What the time already decides is decided (Tick); an exchange cut short by the end is not.
    if (data.active && data.overdue)
        dataFrameEnds();
    // Unfinished exchanges are reported but not added to the counts.
    if (command.active)
        exchange("command", command.code, "unfinished", -1,
                 "Exchange : command " + quoted(command.code) +
                     ": the run ended before its answer time passed");
    if (data.active)
        exchange("data", data.code, "unfinished", -1,
                 "Exchange : data frame " + quoted(data.code) +
                     " from the unit: the run ended before its answer time passed");
    command = Command();
    data = DataFrame();
}

double TapJudge::NextDeadline() const {
    double next = -1;
    const auto consider = [&](double at) {
        if (next < 0 || at < next)
            next = at;
    };
    // An overflow needs a deadline too, though its command is inactive, because decide has to drop
    // the mark.
    if ((command.active && !command.itemUnderWay) || command.overflow)
        consider(command.sinceMs + answerMs); // an item under way: its end brings a Take
    // A late NAK leaves overdue set, so awaitingResend is tested as well: the resend is due within
    // the answer time, not the horizon.
    if (data.active)
        consider(data.sinceMs + (data.awaitingResend || !data.overdue ? answerMs : LateHorizonMs));
    return next;
}
