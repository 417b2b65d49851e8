#pragma once
// kxpz-run's front end to the engine: it holds the same serial port service and engine as the
// window, shows what the engine reports as output lines (EngineWindow), turns boxes into lines
// (the Seam: no boxes, no beeps), runs the steps and counts what happened.

#include "Engine.h"
#include "EngineWindow.h"
#include "MSComm.h"
#include "RunEvents.h"
#include "RunOptions.h"
#include "RunOutput.h"
#include "RunRecord.h"
#include "RunSignals.h"
#include "Script.h"
#include "Seam.h"
#include "Sinks.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>

#include <optional>

class QEventLoop;
class QTimer;

class Runner : public QObject, public EngineWindow, public Seam::CoreHooks {
    Q_OBJECT
public:
    Runner(const RunOptions &options, RunOutput &output);
    ~Runner() override;

    // The exit status of a run that would pass but whose log could not be written to the end.
    static constexpr int LogIncompleteStatus = ::LogIncompleteStatus;
    // The exit status of a unit that another program held (after --wait, if given).
    static constexpr int BusyStatus = 5;
    // How often a busy unit is tried again while --wait lasts.
    static constexpr int BusyPollMs = 100;

    // Opens the port, runs the steps, closes the port; returns the exit status (0, 1, 3, 4 or 5).
    int Run(const QList<Step> &steps);

    // EngineWindow
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override;
    void SetMessage(const QByteArray &caption) override;

    // Seam: a box becomes an output line; a beep is nothing.
    void MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) override;
    void Beep() override {}

    using Counts = RunCounts;
    const Counts &Totals() const { return counts; }

    // How often a lost port is tried again while --reconnect lasts.
    static constexpr int ReconnectPollMs = 20;

    // Sets the framing and line defaults of the window, then what options change: the frames
    // are then made as the run makes them (a check before the run needs this too).
    static void LoadFraming(const RunOptions &options);
    // The frame of a Send step, exactly as it goes out (Catalogue::CommandFrame, its write data
    // packed as the window packs its box); the check before the run calls it too. A frame that
    // cannot be built as asked throws a Failure naming the limit.
    static QByteArray FrameOf(const Step &step);

    // The name that expect gives an outcome: A B C D W s, ACK or OK for an answer, CAN, DLE,
    // NAK-overflow, no-response, failure, refused (too many nested: nothing sent).
    static QString OutcomeName(const TransactionResult &result);

private:
    // What became of the last command.
    struct Outcome {
        QString name; // as expect names it; "OK" for an answer that names nothing
        QByteArray status;
        QByteArray response;
        bool ok = false;          // the engine's ResponseOK, and no failure trapped
        TransactionResult result; // as the engine gave it
        double ms = 0;            // the transaction's time: from the first send to the answer taken
        // Why an answer named by a response code is not one whole frame with a right block
        // check; empty when it is (or when it names no code). Such an answer meets no expect.
        QByteArray fault;
    };

    // 0 when the port is open, else the exit status: 3, or BusyStatus when still busy.
    int openPort();
    void openFailed(const std::exception &e, bool busy);
    void send(const Step &step);
    void expect(const Step &step);
    void listen(const Step &step);
    void waitFor(qint64 ms);
    Outcome judge() const;
    // shown false: --quiet does not show it as it happens (a line before it said it).
    void fail(const Step &step, const QByteArray &what, JUnit::Case::Result result,
              const char *type, bool shown = true);
    [[noreturn]] void portLost(const QString &description);
    // A lost port: with --reconnect noted (the step under way fails when it ends), else the end.
    void deviceLost(const QString &description);
    // Waits for the lost port and reopens it; ends the run (status 3) when it does not return
    // within --reconnect.
    void reopenLost();
    // The losses for the Summary and the Loop line; none without --reconnect.
    std::optional<RunEvent::Losses> losses() const;
    void interrupt(int signal);
    int endRun(int status);
    int summary(int status);
    // One round of the steps; false when --stop-on-fail ends the run in it.
    bool runRound(const QList<Step> &steps);
    void runStep(const QList<Step> &steps, qsizetype i);
    void loopSummary();
    // The progress line: every --progress, and at once on SIGUSR1.
    void progress();
    QTimer *progressTimer = nullptr;
    int roundsPassed = 0;
    int roundsFailed = 0;
    // Writes the reports; returns the exit status, made 4 from 0 if one cannot be written.
    int writeReport(int status);
    QByteArray where(const Step &step) const;

    const RunOptions &options;
    RunSignals signalsIn;
    RunOutput &out;
    RunEvents events{out};
    // The reports written at the run's end (--junit).
    std::vector<std::unique_ptr<ReportSink>> reports = ReportSinks(options);
    Seam::Hooks *previousHooks;
    MSComm MSComm1;
    Engine engine{MSComm1, *this};

    int totalSteps = 0;
    Counts counts;
    QList<RunEvent::Failed> failures; // the first MaxFailureLines of them
    int failureCount = 0;
    static constexpr int MaxFailureLines = 100;
    // The run's record for its reports and its loop, and where the run stands.
    RunRecord record;
    QDateTime startedAt;
    double startMs = 0;
    double stepStartMs = 0;
    int round = 0; // counted from 1
    int roundsRun = 0;
    int firstFailedRound = 0;
    int roundFailuresBefore = 0; // failureCount when the current round began
    int interruptedRound = 0;    // the round a signal ended, if one did
    QString interruptedBy;       // that signal's name
    // Why the steps that never ran did not (in the report).
    QString notRun = QStringLiteral("not run: --stop-on-fail ended the run at an earlier step");
    bool inSend = false;
    // The "SD:" lines of what waits while the server holds the line: shown when it is handed
    // on; since when it waits, and how long it waited when it was dropped (or -1).
    QList<QByteArray> heldLines;
    double heldSince = 0;
    double heldDroppedMs = -1;
    void showHeld();
    // Line errors: counted as they come; with --fail-on-line-errors those of the step in
    // progress fail it when it ends.
    void lineErrors(quint8 errors);
    void failLineErrors(const Step &step);
    bool reportsLineErrors() const;
    std::array<qint64, 4> stepLineErrors{};
    Outcome last;
    const Step *current = nullptr; // the step in progress
    bool portOpened = false;       // Open was written: Close is written at the end
    bool portGone = false;         // the device went away: there is nothing to close
    bool ending = false;           // endRun has begun: a signal now changes nothing
    // --reconnect: the port is lost and not reopened yet, since when, and why; a round in
    // which it was lost ends with that step. pinned is the port to reopen: for a USB identity
    // the very adapter first opened.
    bool lost = false;
    double lostAtMs = 0;
    QString lostReason;
    bool roundLost = false;
    QString pinned;
    QEventLoop *waiting = nullptr; // the wait of a pause, which a loss ends
    // listen N frames
    QEventLoop *listening = nullptr;
    int listenTarget = 0;
    int listenAnswered = 0;
};
