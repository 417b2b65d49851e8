#pragma once
// What became of one command transaction, as a value: front ends read it instead of the status
// texts, and the status text that the message line shows is made from it in one place.

#include <QByteArray>
#include <QString>

struct TransactionResult {
    enum class Outcome {
        None,        // no transaction has ended yet
        Answered,    // an answer that is none of the control answers below (ResponseOK)
        Can,         // the unit answered CAN
        Dle,         // the unit answered DLE
        NoResponse,  // nothing came within the response wait
        NakOverflow, // every send was answered NAK (or none was allowed): the resends ran out
        Refused,     // too many transactions nested: nothing was sent
        Failed,      // a failure was trapped (a refused write, say); its box said why
    };
    // The classification of one answer on its own: Answered, Can, Dle or NoResponse, or
    // NakOverflow for a NAK (with or without CR).
    static Outcome Classify(const QByteArray &answer);

    // Why the transaction failed, beside its outcome: a failure trapped anywhere in it (any
    // outcome; Failed when it ended the transaction) or the bound on nested ones (Refused).
    struct Reason {
        enum class Kind {
            None,    // nothing failed
            Trapped, // a failure trap caught something; description is what its box said
            Nested,  // MaxTransactionDepth transactions were under way: nothing was sent
        };
        Kind kind = Kind::None;
        QString description;
    };

    Outcome outcome = Outcome::None;
    // The last answer's own class: the same as outcome, but for NakOverflow with no send
    // allowed (RetryMax 0), where it is NoResponse.
    Outcome lastAnswer = Outcome::None;
    QByteArray response; // the last answer as received
    int sends = 0;       // frames written, the first send and its resends
    Reason reason;
    // A failure was trapped in the transaction, or it was cut short by one.
    bool trapped() const { return reason.kind == Reason::Kind::Trapped; }
    // The unit's answer was taken as good (the engine's ResponseOK).
    bool ok() const { return outcome == Outcome::Answered; }
    // The status text before the response code names the answer: "Command and response OK",
    // "[CAN] Received", "No response", or the overflow's two lines.
    QByteArray StatusText() const;
};
