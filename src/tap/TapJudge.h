#pragma once
// The tap's judge: the exchange between a controller and a unit, by the rules the window keeps
// on its side of the line. A command frame gets the unit's answer within the answer time; a NAK
// to it is answered by the same frame again, at most three sends in all; a data frame that the
// unit sends on its own gets ACK (intact) or NAK (a wrong block check), and DLE at the third
// wrong one, within the answer time. Every frame's block check must be right. A rule broken is
// a violation, reported at the moment it is broken (the read that breaks it, or the Tick at
// which its time ran out); every finished exchange is reported with the time its answer took.

#include "RunEvents.h"
#include "TapFrames.h"

#include <QByteArray>
#include <QList>

class TapJudge {
public:
    class Report {
    public:
        virtual ~Report() = default;
        // A finished exchange, as the run tells it.
        virtual void Exchange(const RunEvent::TapExchange &exchange) = 0;
        // A rule broken; by is the side that broke it.
        virtual void Violation(TapSide by, const QByteArray &rule, const QByteArray &text) = 0;
    };

    // The answer time of the exchange (ResponseWait) and the sends a command may take
    // (RetryMax), as the engine uses them.
    explicit TapJudge(Report &report, double answerMs = 1000, int retryMax = 3);

    // One item that side sent, in the order the tap read them.
    void Take(TapSide from, const TapItem &item);
    // Decides what time alone decides at nowMs (an answer that did not come). controllerSinceMs
    // and unitSinceMs: when the item that side has under way began (negative: none). An answer
    // or a resend whose first byte came within its time is waited for, as the window waits for
    // a reception under way, and judged when it is whole.
    void Tick(double nowMs, double controllerSinceMs = -1, double unitSinceMs = -1);
    // The run ends: what still waits is decided.
    void End(double nowMs);
    // The next time at which Tick has something to decide; negative: none.
    double NextDeadline() const;

    struct Counts {
        qint64 commands = 0;   // command exchanges finished
        qint64 dataFrames = 0; // unit's data frames whose exchange finished
        qint64 violations = 0;
    };
    const Counts &Totals() const { return counts; }

    // A data frame is judged unanswered once its answer time has passed; an answer that still
    // comes within this horizon is taken as its answer (timed, and judged right or wrong, with
    // no second violation), so that a slow controller's NAK and resend stay one exchange.
    static constexpr double LateHorizonMs = 10000;

private:
    struct Command {
        bool active = false;
        bool awaitingResend = false; // the unit said NAK: the controller's turn
        bool overflow = false;       // all sends NAKed: a further send is one too many
        QByteArray frame;
        QByteArray code;
        int sends = 0;
        double sinceMs = 0;        // the end of the last send, or of the last NAK
        bool itemUnderWay = false; // its time passed while its answer or resend was coming
    };
    struct DataFrame {
        bool active = false;
        bool awaitingResend = false; // the controller said NAK: the unit's turn
        QByteArray code;
        bool lastOk = false;
        bool overdue = false; // its answer time passed: judged unanswered already
        int failures = 0;
        double sinceMs = 0; // the end of the frame, or of the NAK
    };

    void decide(double nowMs);
    void controllerItem(const TapItem &item);
    void unitItem(const TapItem &item);
    void unitDataFrame(const TapItem &item);
    void answerDataFrame(const TapItem &item);
    void dataFrameUnanswered(const QByteArray &how);
    void dataFrameEnds();
    void commandAnswered(const TapItem &item);
    void commandNotResent(const QByteArray &why);
    void violation(TapSide by, const QByteArray &rule, const QByteArray &text);
    void exchange(const char *kind, const QByteArray &code, const QByteArray &answer, double ms,
                  const QByteArray &text);

    Report &report;
    const double answerMs;
    const int retryMax;
    Command command;
    DataFrame data;
    Counts counts;
};
