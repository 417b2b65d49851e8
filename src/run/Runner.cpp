#include "Runner.h"

#include "AnswerCheck.h"
#include "Catalogue.h"
#include "CommandString.h"
#include "Failure.h"
#include "JUnitReport.h"
#include "LineSettings.h"
#include "OpenFailure.h"
#include "PortIdentity.h"
#include "PortOpen.h"
#include "ReceivedFrame.h"
#include "modResorce.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cmath>
#include <unistd.h>

namespace {
// The name of an answer taken as good: its response code when it names one, ACK, or OK.
QString answerName(const QByteArray &response) {
    const modFunction::ReceivedFrame frame = modFunction::ParseReceived(response);
    if (frame.control == modFunction::ControlAnswer::Ack)
        return QStringLiteral("ACK");
    if (!frame.code.isEmpty() && modFunction::IsResponseCode(frame.code.at(0)))
        return QString::fromLatin1(frame.code);
    return QStringLiteral("OK");
}

} // namespace

Runner::Runner(const RunOptions &o, RunOutput &output) : options(o), out(output) {
    previousHooks = Seam::Install(this);
    LoadFraming(options);
    engine.LoadEngineDefaults();
    // The verdict judges the whole answer frame, also one longer than a reception.
    engine.JoinCutAnswers = true;
    SetCommSetLine(modResorce::CommSet, options.line);
    MSComm1.SetDeviceMap({{1, options.port}});
    connect(&MSComm1, &MSComm::OnComm, this, [this] { engine.MSComm1_OnComm(); });
    connect(&MSComm1, &MSComm::DeviceLost, this, [this](const QString &description) {
        if (!ending)
            deviceLost(description);
    });
    connect(&MSComm1, &MSComm::LineEvent, this, [this](const QString &text) {
        events.Emit(RunEvent::LineState{options.port, text});
    });
    connect(&MSComm1, &MSComm::LineErrors, this, &Runner::lineErrors);
    connect(&MSComm1, &MSComm::Handed, this, &Runner::showHeld);
    connect(&MSComm1, &MSComm::HeldDropped, this, [this] {
        heldDroppedMs = Seam::NowMs() - heldSince;
        heldLines.clear();
    });
    connect(&signalsIn, &RunSignals::Received, this, [this](int signal) { interrupt(signal); });
    connect(&signalsIn, &RunSignals::ProgressAsked, this, &Runner::progress);
    if (options.progressMs > 0) {
        progressTimer = new QTimer(this);
        progressTimer->setInterval(std::chrono::milliseconds(options.progressMs));
        connect(progressTimer, &QTimer::timeout, this, &Runner::progress);
    }
}

void Runner::LoadFraming(const RunOptions &options) {
    // The window's start-up defaults, then what the command line changes.
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    modResorce::BCCLength = quint8(options.bcc);
    modResorce::ResponseWait = options.answerMs;
}

QByteArray Runner::FrameOf(const Step &step) {
    // The write data as the window's box holds them, packed as it packs them.
    return Catalogue::CommandFrame(step.command,
                                   step.command->parameter == Catalogue::Parameter::WriteData
                                       ? Catalogue::WriteDataText(step.lines)
                                       : step.parameter);
}

Runner::~Runner() {
    Seam::Install(previousHooks);
}

QByteArray Runner::where(const Step &step) const {
    const QByteArray at = step.Where().toLatin1();
    return options.Loops() ? "round " + QByteArray::number(round) + ": " + at : at;
}

void Runner::ShowMonitor(const QByteArray &Source, const QByteArray &Mode) {
    if (Mode.isEmpty()) {
        events.Emit(RunEvent::Monitor{Source});
        return;
    }
    if (Mode == "SD:" && MSComm1.LineHeld()) {
        // Nothing goes on the wire yet: the line is shown when it does.
        if (heldLines.isEmpty())
            heldSince = Seam::NowMs();
        heldLines << Source;
    } else {
        events.Emit(RunEvent::Traffic{Mode, Source});
    }
    if (Mode != "SD:")
        return;
    if (inSend) {
        ++counts.sends;
        return;
    }
    // Outside a command, what the engine sends answers a data frame of the unit: ACK ends the
    // exchange, DLE gives it up; a NAK asks for the frame again and ends nothing.
    const bool given = Source == modResorce::DLE;
    if (Source != modResorce::ACK && !given)
        return;
    ++counts.framesAnswered;
    if (given)
        ++counts.framesGivenUp;
    if (listening && ++listenAnswered >= listenTarget)
        listening->quit();
}

void Runner::showHeld() {
    for (const QByteArray &line : std::as_const(heldLines))
        events.Emit(RunEvent::Traffic{"SD:", line});
    heldLines.clear();
}

void Runner::SetMessage(const QByteArray &caption) {
    // In a command, its outcome as expect names it; outside one (a data frame of the unit, or
    // an answer that came late), what the received text names.
    events.Emit(RunEvent::Status{caption, engine.StatusMessage,
                                 inSend ? judge().name : answerName(engine.Response)});
}

void Runner::MsgBox(const QString &prompt, const QString &title, Seam::Icon) {
    events.Emit(RunEvent::Box{title, prompt});
}

void Runner::openFailed(const std::exception &e, bool busy) {
    events.Emit(RunEvent::OpenFailed{options.port, DescribeFailure(e), busy});
}

int Runner::openPort() {
    // A busy unit is tried again until --wait has passed: another program may let it go.
    const double start = Seam::NowMs();
    bool waited = false;
    for (;;) {
        try {
            OpenCommPort(MSComm1, modResorce::CommSet);
            break;
        } catch (const PortBusy &e) {
            const double left = start + double(options.waitMs) - Seam::NowMs();
            if (left <= 0) {
                openFailed(e, true);
                return BusyStatus;
            }
            if (!waited) {
                events.Emit(RunEvent::Waiting{options.port, e.description, options.waitMs});
                waited = true;
            }
            waitFor(qMax<qint64>(1, qMin<qint64>(BusyPollMs, qint64(std::ceil(left)))));
        } catch (const std::exception &e) {
            openFailed(e, false);
            return 3;
        }
    }
    if (waited)
        events.Emit(RunEvent::Waited{options.port, Seam::NowMs() - start});
    events.Emit(RunEvent::Opened{options.port, MSComm1.Settings()});
    portOpened = true;
    // The adapter that comes back is this one, even should another of its kind be plugged in.
    pinned =
        IsPortIdentity(options.port) ? PinnedIdentity(options.port, ListPorts()) : options.port;
    return 0;
}

void Runner::send(const Step &step) {
    const int sendsBefore = counts.sends;
    inSend = true;
    QByteArray frame;
    // Checked before the run: a frame that cannot be built then could not be built now either.
    // Should it fail all the same, it fails the command and nothing is sent in its place.
    const FailureWatch building;
    if (!Trapped([&] { frame = FrameOf(step); })) {
        engine.Result = TransactionResult{};
        engine.Result.outcome = engine.Result.lastAnswer = TransactionResult::Outcome::Failed;
        engine.Result.reason = {TransactionResult::Reason::Kind::Trapped, building.Last()};
    }
    const double sentMs = Seam::NowMs();
    heldDroppedMs = -1;
    if (!frame.isEmpty())
        engine.SendProcess(frame);
    const double tookMs = Seam::NowMs() - sentMs;
    inSend = false;
    // A frame still held when the command ends never goes: the unit would take it as new.
    if (!heldLines.isEmpty()) {
        heldDroppedMs = Seam::NowMs() - heldSince;
        heldLines.clear();
        MSComm1.DropHeld();
    }
    // A data frame that the unit sent within the quiet time after its answer came in the same
    // reception: the answer is judged alone, and the data frame is answered as any other (after
    // the outcome), not left unanswered.
    QByteArrayList dataFrames;
    if (engine.Result.ok()) {
        const AnswerParts parts = SplitAnswer(engine.Result.response);
        engine.Result.response = engine.Response = parts.answer;
        dataFrames = parts.dataFrames;
    }
    last = judge();
    last.ms = tookMs;
    if (heldDroppedMs >= 0) {
        last.name = QStringLiteral("failure");
        last.ok = false;
        last.fault.clear();
        last.status = "the server held the line (flow control suspended) for " +
                      QByteArray::number(heldDroppedMs / 1000, 'f', 1) + " s";
    }
    // Every send but the last was answered NAK, and the last one too on an overflow.
    const int sends = counts.sends - sendsBefore;
    if (sends > 0)
        counts.naksReceived +=
            last.result.outcome == TransactionResult::Outcome::NakOverflow ? sends : sends - 1;
    events.Emit(RunEvent::Outcome{last.name, last.status, sends, tookMs, last.fault,
                                  int(dataFrames.size())});
    for (const QByteArray &dataFrame : dataFrames)
        engine.Dispatch(dataFrame);
}

QString Runner::OutcomeName(const TransactionResult &result) {
    using O = TransactionResult::Outcome;
    switch (result.outcome) {
    case O::Answered:
        return answerName(result.response);
    case O::NakOverflow:
        return QStringLiteral("NAK-overflow");
    case O::Can:
        return QStringLiteral("CAN");
    case O::Dle:
        return QStringLiteral("DLE");
    case O::NoResponse:
        return QStringLiteral("no-response");
    case O::Failed:
        return QStringLiteral("failure");
    case O::Refused:
        return QStringLiteral("refused");
    case O::None:
        break;
    }
    return QStringLiteral("none");
}

Runner::Outcome Runner::judge() const {
    const TransactionResult &result = engine.Result;
    Outcome o;
    o.result = result;
    o.status = result.StatusText();
    o.response = result.response;
    // A failure trapped anywhere in the send fails the command, whatever else became of it.
    const bool trapped = result.trapped() && !result.reason.description.isEmpty();
    o.ok = result.ok() && !trapped;
    o.name = OutcomeName(result);
    if (o.ok && o.name.size() == 1)
        o.fault = AnswerFault(o.response, o.name == QLatin1String("W"));
    if (trapped || result.outcome == TransactionResult::Outcome::Failed) {
        o.name = QStringLiteral("failure");
        o.status = RecordText(result.reason.description);
        o.ok = false;
    }
    return o;
}

void Runner::expect(const Step &step) {
    RunEvent::Expectation e;
    e.expected = step.outcome;
    e.withData = step.withData;
    e.wantedData = Catalogue::PackWriteData(Catalogue::WriteDataText(step.data));
    e.limitMs = step.limitMs;
    e.code = last.name;
    e.status = last.status;
    e.fault = last.fault;
    e.data = modFunction::ParseReceived(last.response).Data();
    e.dataDiffers = e.data != e.wantedData;
    e.ms = last.ms;
    // An answer that names the code but is not one whole, intact frame meets nothing. The
    // limit holds the transaction's time: from the first send of the command to its answer
    // taken, the quiet time that ends the answer included.
    e.met = last.name == step.outcome && last.fault.isEmpty() &&
            !(step.withData && e.dataDiffers) &&
            !(step.limitMs > 0 && last.ms > double(step.limitMs));
    events.Emit(e);
    if (e.met) {
        ++counts.expectationsMet;
        return;
    }
    ++counts.expectationsFailed;
    fail(step, "wanted " + e.Wanted() + ", got " + e.Got(), JUnit::Case::Failure, "expectation");
}

void Runner::fail(const Step &step, const QByteArray &what, JUnit::Case::Result result,
                  const char *type, bool shown) {
    ++failureCount;
    record.Fail(result, QString::fromLatin1(type), QString::fromLatin1(what));
    const RunEvent::Failed failed{out.step, out.round, &step, what};
    if (failures.size() < MaxFailureLines)
        failures << failed;
    // Quiet, the failure is shown as it happens, since the lines that led to it are not; the
    // log has those lines, and the Failed lines at the end.
    if (options.quiet && shown)
        events.Emit(RunEvent::FailedNow{failed});
}

void Runner::listen(const Step &step) {
    const int before = counts.framesAnswered;
    const int givenUpBefore = counts.framesGivenUp;
    const double start = Seam::NowMs();
    if (step.frames > 0) {
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        if (step.durationMs > 0)
            limit.start(std::chrono::milliseconds(step.durationMs));
        listening = &loop;
        listenTarget = step.frames;
        listenAnswered = 0;
        loop.exec();
        listening = nullptr;
    } else {
        waitFor(step.durationMs);
    }
    const int answered = counts.framesAnswered - before;
    const int givenUp = counts.framesGivenUp - givenUpBefore;
    events.Emit(RunEvent::Listened{answered, givenUp, Seam::NowMs() - start});
    if (lost)
        return; // the step fails as the port lost, nothing else
    if (step.frames > 0 && answered < step.frames)
        fail(step,
             "only " + QByteArray::number(answered) + " of " + QByteArray::number(step.frames) +
                 " data frames answered",
             JUnit::Case::Failure, "listen");
    if (givenUp > 0)
        fail(step, QByteArray::number(givenUp) + " data frames given up with DLE",
             JUnit::Case::Error, "transaction");
}

void Runner::waitFor(qint64 ms) {
    // The event loop sleeps until the line or the timer has something: no polling.
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    QEventLoop *outer = std::exchange(waiting, &loop);
    loop.exec();
    waiting = outer;
}
