#include "Tap.h"

#include "Failure.h"
#include "LineSettings.h"
#include "OpenFailure.h"
#include "PortOpen.h"
#include "modResorce.h"

#include <QEventLoop>

#include <cmath>

Tap::Tap(const RunOptions &o, RunOutput &output)
    : options(o), out(output), passive(o.tap.isEmpty()) {
    previousHooks = Seam::Install(this);
    // The window's start-up framing, with the block check the command line names: the tap
    // decodes as the window would.
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    SetCommSetLine(modResorce::CommSet, options.line);
    modResorce::BCCLength = quint8(options.bcc);
    controller.device = passive ? options.listenController : options.tap;
    unit.device = passive ? options.listenUnit : options.port;
    for (Side *side : {&controller, &unit}) {
        side->comm.SetDeviceMap({{1, side->device}});
        // A local port's bytes are forwarded from its read notification itself (Arrived),
        // without the queued hop and without asking the driver again; its receive event then
        // only takes what is left. A network port forwards on the receive event.
        connect(&side->comm, &MSComm::Arrived, this, [this, side] { received(*side, true); });
        connect(&side->comm, &MSComm::OnComm, this, [this, side] { received(*side, false); });
        connect(&side->comm, &MSComm::DeviceLost, this,
                [this, side](const QString &description) { lost(*side, description); });
    }
    // Silence decides too (a text's end, a traffic line's end, an answer that did not come):
    // one timer, set to the next such moment and idle while nothing waits. Every time judged
    // is the time its bytes were read, so the timer need not be exact.
    ticker.setSingleShot(true);
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, [this] { tick(); });
    connect(&signalsIn, &RunSignals::Received, this, [this](int signal) { interrupt(signal); });
}

Tap::~Tap() {
    Seam::Install(previousHooks);
}

void Tap::MsgBox(const QString &prompt, const QString &title, Seam::Icon) {
    events.Emit(RunEvent::Box{title, prompt});
}

bool Tap::open(Side &side) {
    try {
        OpenCommPort(side.comm, modResorce::CommSet);
    } catch (const std::exception &e) {
        busy = dynamic_cast<const PortBusy *>(&e) != nullptr;
        events.Emit(RunEvent::TapOpenFailed{SideName(side.side), side.device, DescribeFailure(e)});
        return false;
    }
    events.Emit(RunEvent::TapOpened{SideName(side.side), side.device, side.comm.Settings()});
    return true;
}

void Tap::received(Side &from, bool direct) {
    QByteArray bytes;
    try {
        if ((!direct && from.comm.CommEvent() != CommEvReceive) || !from.comm.PortOpen())
            return;
        bytes = from.comm.RaisesArrived() ? from.comm.TakeArrived() : from.comm.Input();
    } catch (const std::exception &e) {
        return lost(from, DescribeFailure(e));
    }
    if (bytes.isEmpty())
        return;
    const double now = Seam::NowMs();
    // On first, then looked at: nothing of the decoding stands between the two sides.
    if (!passive) {
        Side &to = other(from);
        try {
            to.comm.Output(bytes);
        } catch (const std::exception &e) {
            return lost(to, DescribeFailure(e));
        }
        if (const qint64 pending = to.comm.OutBufferCount(); pending > MaxPending)
            lost(to, QStringLiteral("%1 takes the bytes slower than they come: %2 bytes wait to "
                                    "be written to it")
                         .arg(to.device)
                         .arg(pending));
    }
    from.bytes += bytes.size();
    // The other side's text (a bare "W", noise) ends when this side speaks, so that the judge
    // takes both sides' items in the order they came; then its bytes so far are shown: a line
    // shows one direction.
    QList<TapItem> ended;
    other(from).reader.Expire(now, -1, FrameQuietMs, ended);
    take(other(from), ended);
    flushShown(other(from));
    if (from.shown.isEmpty())
        from.shownSince = Record::Now();
    from.shown += bytes;
    from.shownLastMs = now;
    QList<TapItem> items;
    from.reader.Feed(bytes, now, items);
    take(from, items);
    if (from.shown.size() >= MaxShown)
        flushShown(from);
    arm();
}

void Tap::take(Side &from, const QList<TapItem> &items) {
    if (items.isEmpty())
        return;
    // The traffic line ends with what completed, so a frame's line comes before its decoding.
    flushShown(from);
    for (const TapItem &item : items) {
        if (item.kind == TapItem::Frame) {
            ++from.frames;
            frameEvent(from, item);
        }
        judge.Take(from.side, item);
    }
}

void Tap::flushShown(Side &side) {
    if (side.shown.isEmpty())
        return;
    events.Emit(RunEvent::TapTraffic{SideName(side.side),
                                     side.side == TapSide::Controller ? "SD:" : "RD:", side.shown,
                                     side.shownSince});
    side.shown.clear();
}

void Tap::frameEvent(const Side &from, const TapItem &item) {
    events.Emit(RunEvent::TapFrame{SideName(from.side), item.Code(), item.Lines(), item.checkOk,
                                   item.complete, item.overLimit, TapFrameReader::MaxFrame,
                                   item.bytes});
}

void Tap::tick() {
    const double now = Seam::NowMs();
    for (Side *side : {&controller, &unit}) {
        QList<TapItem> items;
        side->reader.Expire(now, QuietMs, FrameQuietMs, items);
        take(*side, items);
        if (!side->shown.isEmpty() && now - side->shownLastMs >= QuietMs)
            flushShown(*side);
    }
    const auto underWay = [](const Side &side) {
        return side.reader.Busy() ? side.reader.StartMs() : -1.0;
    };
    judge.Tick(now, underWay(controller), underWay(unit));
    arm();
}

void Tap::arm() {
    if (endStatus != 0)
        return;
    double next = judge.NextDeadline();
    const auto consider = [&](double at) {
        if (at >= 0 && (next < 0 || at < next))
            next = at;
    };
    for (const Side *side : {&controller, &unit}) {
        if (!side->shown.isEmpty())
            consider(side->shownLastMs + QuietMs);
        consider(side->reader.NextExpiry(QuietMs, FrameQuietMs));
    }
    if (next < 0) {
        ticker.stop();
        return;
    }
    // A millisecond past the moment, so that the quiet time has fully passed when it fires.
    const double wait = next - Seam::NowMs();
    ticker.start(std::chrono::milliseconds(wait > 0 ? qint64(std::ceil(wait)) + 1 : 0));
}

void Tap::lost(Side &side, const QString &description) {
    if (endStatus != 0)
        return;
    events.Emit(RunEvent::TapLost{SideName(side.side), side.device, description});
    endStatus = 3;
    if (running)
        running->quit();
}

void Tap::interrupt(int signal) {
    if (endStatus != 0)
        return; // the run is ending already; a second signal changes nothing
    const QString name = RunSignals::Name(signal);
    int step = 0;
    QString during = QStringLiteral("while tapping, without steps");
    if (current) {
        during = QStringLiteral("during step %1 (%2: %3)")
                     .arg(stepsRun)
                     .arg(current->Where(), current->text);
        step = stepsRun;
    }
    events.Emit(RunEvent::Interrupted{name, during, step});
    // The wait ends, and the run with it, by its one end path: the tap waits only in the
    // event loop, so nothing is cut off half-way.
    endStatus = 128 + signal;
    if (running)
        running->quit();
}

void Tap::waitFor(qint64 ms) {
    QEventLoop loop;
    running = &loop;
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (ms >= 0)
        limit.start(std::chrono::milliseconds(ms));
    loop.exec();
    running = nullptr;
}

void Tap::closePorts() {
    for (Side *side : {&controller, &unit}) {
        if (!side->comm.PortOpen())
            continue;
        side->comm.SetPortOpen(false);
        events.Emit(RunEvent::TapClosed{SideName(side->side), side->device});
    }
}

int Tap::Run(const QList<Step> &steps) {
    startMs = Seam::NowMs();
    if (!open(controller) || !open(unit))
        return endRun(busy ? 5 : 3); // 5: a side that another program holds
    events.Emit(RunEvent::TapStarted{passive});
    for (const Step &step : steps) {
        if (endStatus != 0)
            break;
        current = &step;
        out.step = ++stepsRun; // this event and every one of the step carry its number
        events.Emit(RunEvent::TapStep{stepsRun, &step});
        waitFor(step.durationMs);
    }
    out.step = 0;
    if (steps.isEmpty() && endStatus == 0)
        waitFor(-1); // until interrupted, or a port goes away
    return endRun(endStatus);
}

// The one way the tap's run ends, whatever ended it (the steps done, a port, a signal): what
// is under way is decided (a text, a cut-off frame, then the exchanges that wait), the ports
// are closed with Close for each one still there, then the violations and the Summary.
int Tap::endRun(int status) {
    ticker.stop();
    const double now = Seam::NowMs();
    for (Side *side : {&controller, &unit}) {
        QList<TapItem> items;
        side->reader.Expire(now, -1, -1, items);
        take(*side, items);
        flushShown(*side);
    }
    judge.End(now);
    closePorts();
    if (status == 0)
        status = violations.IsEmpty() ? 0 : 1;
    summary(status, now - startMs);
    return status;
}

void Tap::summary(int status, double ranMs) {
    // Each rule's first violations, then how many more: the end stays readable, and bounded.
    events.Emit(RunEvent::TapFailures{violations.EndLines()});
    const TapJudge::Counts &c = judge.Totals();
    RunEvent::TapSummary e;
    e.ms = ranMs;
    e.bytesFromController = controller.bytes;
    e.bytesFromUnit = unit.bytes;
    e.framesFromController = controller.frames;
    e.framesFromUnit = unit.frames;
    e.commands = c.commands;
    e.dataFrames = c.dataFrames;
    e.violations = c.violations;
    for (const TapViolations::Rule &rule : violations.Rules())
        e.byRule.append({rule.name, rule.count});
    if (!violations.IsEmpty())
        e.countsText = violations.CountsText();
    e.status = status;
    events.Emit(e);
}
