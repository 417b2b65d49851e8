#pragma once
// What a run tells, as typed events: the runner, the tap and the many-unit parent say what
// happened once, with its values; RunEvents words each event (its record text and its JSON
// members) and hands it to RunOutput, which shows it in the format that --format names, logs it
// and keeps it for the step's report.

#include "RunOutput.h"
#include "Script.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// The exit status of a run that would pass but whose log could not be written to the end.
constexpr int LogIncompleteStatus = 4;

// What a run counts, for its Summary and its reports.
struct RunCounts {
    int stepsRun = 0;
    int expectationsMet = 0;
    int expectationsFailed = 0;
    int sends = 0;
    int naksReceived = 0;
    int framesAnswered = 0; // data frames the unit sent on its own, answered ACK or DLE
    int framesGivenUp = 0;  // of those, answered DLE after the last bad block check
    // Line errors the port reported, by kind: framing, parity, overrun, break.
    std::array<qint64, 4> lineErrors{};
    // --reconnect: the ports lost, those reopened, and the time between, summed; the
    // progress line names the reconnects once there are any.
    int losses = 0;
    int reconnects = 0;
    double withoutUnitMs = 0;
};

// "3 framing, 0 parity, 0 overrun, 0 break", the kinds in that order; all false: only the kinds
// that came.
QByteArray LineErrorsText(const std::array<qint64, 4> &counts, bool all = true);
// A time as the progress line gives it: "45s", "12m5s", "3h20m" (seconds dropped from an hour
// on).
QByteArray Span(qint64 ms);

namespace RunEvent {
// The port reported a change of the line's state.
struct LineState {
    QString device, text;
};
// A line of the engine's monitor that is no traffic.
struct Monitor {
    QByteArray text;
};
// Bytes on the line ("SD:" or "RD:"), in the monitor's view; a reception that is a frame is
// given decoded where the format can.
struct Traffic {
    QByteArray mode, bytes;
};
// The engine's status caption: its status text, and the code the outcome or answer names.
struct Status {
    QByteArray caption, status;
    QString code;
};
// A message box of the engine, which kxpz-run shows as a line.
struct Box {
    QString title, prompt;
};
struct OpenFailed {
    QString device, reason;
    bool busy = false;
};
// The unit is held by another program: waited for up to waitMs.
struct Waiting {
    QString device, reason;
    qint64 waitMs = 0;
};
struct Waited {
    QString device;
    double ms = 0;
};
struct Opened {
    QString device;
    QByteArray settings;
};
struct Closed {
    QString device;
};
// The port went away and the run ends.
struct PortLost {
    QString device, reason;
};
// --reconnect: the port went away (the run waits for it), and came back after ms.
struct Lost {
    QString device, reason;
};
struct Reconnected {
    QString device;
    double ms = 0;
};
// A command's outcome as expect names it, after its sends.
struct Outcome {
    QString code;
    QByteArray status;
    int sends = 0;
    double ms = 0;
    QByteArray fault;   // why an answer with a code is not one whole frame
    int dataFrames = 0; // the unit's data frames in the same reception
};
// An expect: what was wanted of the command before, what it came to, and whether that met it.
struct Expectation {
    QString expected;
    bool withData = false;
    QByteArray wantedData;
    qint64 limitMs = 0;
    QString code;      // what the command came to
    QByteArray status; // its status text
    QByteArray fault;  // why its answer is not one whole frame
    QByteArray data;   // what its answer carried
    bool dataDiffers = false;
    double ms = 0;
    bool met = false;
    // "A carrying "..." within 250 ms": what was wanted.
    QByteArray Wanted() const;
    // What the command came to, as far as it tells why it failed.
    QByteArray Got() const;
};
struct Listened {
    int answered = 0, givenUp = 0;
    double ms = 0;
};
// A failure: the step it happened in (from 1), its round in a loop (else 0), the step as
// written, and what failed.
struct Failed {
    int step = 0, round = 0;
    const Step *script = nullptr;
    QByteArray what;
    // As the Failed line gives it: "round 2: line 3: expect A: wanted A, got B".
    QByteArray Line() const;
};
// --quiet: a failure as it happens.
struct FailedNow {
    Failed failure;
};
struct StepStarted {
    int step = 0; // from 1
    const Step *script = nullptr;
};
struct Round {
    int round = 0, of = 0;
};
struct Progress {
    int round = 0, of = 0, passed = 0, failed = 0, firstFailedRound = 0, reconnects = 0;
    qint64 ms = 0, durationMs = 0;
};
struct Interrupted {
    QString signal, during;
    int step = 0; // 0: between steps
};
// The failures at the end, and how many more there were than the lines name.
struct Failures {
    QList<Failed> failures;
    int more = 0;
    bool quiet = false; // standard output has shown each one already
};
// --reconnect's losses, for the Summary and the Loop line.
struct Losses {
    int losses = 0, reconnects = 0;
    double withoutUnitMs = 0;
};
struct Summary {
    RunCounts counts;
    int totalSteps = 0;
    bool lineErrors = false; // the port reports line errors: their counts are named
    std::optional<Losses> losses;
    int status = 0; // before the log's end is known
};
// A loop's line for one step, and the Loop line.
struct StepTotals {
    int step = 0;
    QString name;
    int runs = 0, passed = 0, failed = 0, firstFailedRound = 0, interruptedRound = 0,
        notRunRound = 0;
    double meanMs = 0, maxMs = 0;
};
struct Loop {
    int rounds = 0, firstFailedRound = 0, interruptedRound = 0;
    QString signal;
    std::optional<Losses> losses;
};
// A report that could not be written: the report, as a message names it, and why.
struct ReportFailed {
    QString report, error;
};

// The tap's events; side is "controller" or "unit".
struct TapOpened {
    QByteArray side;
    QString device;
    QByteArray settings;
};
struct TapOpenFailed {
    QByteArray side;
    QString device, reason;
};
struct TapStarted {
    bool passive = false; // listening to both directions, sending nothing
};
// What one side sent, from when its first byte came.
struct TapTraffic {
    QByteArray side, mode, bytes;
    QDateTime when;
};
struct TapFrame {
    QByteArray side, code;
    QByteArrayList lines;
    bool checkOk = false, complete = true, overLimit = false;
    int maxFrame = 0; // the limit of a frame over it
    QByteArray bytes;
};
// An exchange the judge finished: its kind ("command" or "data"), the frame's code, the
// answer as the judge names it, the time the answer took (-1: none came) and its words.
struct TapExchange {
    QByteArray kind, code, answer;
    double ms = -1;
    QByteArray text;
};
struct TapViolation {
    QByteArray by, rule, text;
};
struct TapLost {
    QByteArray side;
    QString device, reason;
};
struct TapClosed {
    QByteArray side;
    QString device;
};
// A step of the tap's (a wait): its number and the step.
struct TapStep {
    int step = 0;
    const Step *script = nullptr;
};
// The violations at the end, each rule's first ones, then the tap's Summary.
struct TapFailures {
    QList<std::pair<QByteArray, QByteArray>> lines; // rule, text
};
struct TapSummary {
    double ms = 0;
    qint64 bytesFromController = 0, bytesFromUnit = 0, framesFromController = 0, framesFromUnit = 0,
           commands = 0, dataFrames = 0, violations = 0;
    QList<std::pair<QByteArray, qint64>> byRule;
    QByteArray countsText; // the violations by rule in words; empty: none
    int status = 0;
};

// A run over many units: one unit's run ended, and then all of them.
struct UnitEnded {
    QString label, device;
    int status = 0;
    QString result; // the status in words
};
struct UnitsSummary {
    int units = 0, passed = 0, failed = 0, lost = 0, other = 0;
    int status = 0;
};
} // namespace RunEvent

// --format jsonl: a usage or script error as one error event on standard output, so that a
// reader of the events learns why there are no others.
void EmitUsageErrorJsonl(const QString &reason);

// Words each event of a run for its output: the text line, the JSON object, the log.
class RunEvents {
public:
    explicit RunEvents(RunOutput &output) : out(output) {}

    // The steps of the run: each one's Step line is made once, so that it takes no time
    // between the end of one exchange and the next send.
    void Steps(const QList<Step> &steps);

    void Emit(const RunEvent::LineState &e);
    void Emit(const RunEvent::Monitor &e);
    void Emit(const RunEvent::Traffic &e);
    void Emit(const RunEvent::Status &e);
    void Emit(const RunEvent::Box &e);
    void Emit(const RunEvent::OpenFailed &e);
    void Emit(const RunEvent::Waiting &e);
    void Emit(const RunEvent::Waited &e);
    void Emit(const RunEvent::Opened &e);
    void Emit(const RunEvent::Closed &e);
    void Emit(const RunEvent::PortLost &e);
    void Emit(const RunEvent::Lost &e);
    void Emit(const RunEvent::Reconnected &e);
    void Emit(const RunEvent::Outcome &e);
    void Emit(const RunEvent::Expectation &e);
    void Emit(const RunEvent::Listened &e);
    // --quiet: a failure as it happens, on standard output alone.
    void Emit(const RunEvent::FailedNow &e);
    void Emit(const RunEvent::StepStarted &e);
    void Emit(const RunEvent::Round &e);
    void Emit(const RunEvent::Progress &e);
    void Emit(const RunEvent::Interrupted &e);
    void Emit(const RunEvent::Failures &e);
    // Returns the exit status: LogIncompleteStatus for a pass whose log is not whole.
    int Emit(const RunEvent::Summary &e);
    void Emit(const RunEvent::StepTotals &e);
    void Emit(const RunEvent::Loop &e);
    void Emit(const RunEvent::ReportFailed &e);

    void Emit(const RunEvent::TapOpened &e);
    void Emit(const RunEvent::TapOpenFailed &e);
    void Emit(const RunEvent::TapStarted &e);
    void Emit(const RunEvent::TapTraffic &e);
    void Emit(const RunEvent::TapFrame &e);
    void Emit(const RunEvent::TapExchange &e);
    void Emit(const RunEvent::TapViolation &e);
    void Emit(const RunEvent::TapLost &e);
    void Emit(const RunEvent::TapClosed &e);
    void Emit(const RunEvent::TapStep &e);
    void Emit(const RunEvent::TapFailures &e);
    void Emit(const RunEvent::TapSummary &e);

    void Emit(const RunEvent::UnitEnded &e);
    void Emit(const RunEvent::UnitsSummary &e);

private:
    RunOutput &out;
    QList<QByteArray> stepLines;
};
