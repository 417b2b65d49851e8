#include "Tap.h"

#include "Failure.h"
#include "OpenFailure.h"
#include "PortOpen.h"
#include "Quoted.h"
#include "modResorce.h"

#include <QEventLoop>

#include <cmath>

namespace {
QString latin1(const QByteArray &bytes) {
    return QString::fromLatin1(bytes);
}
} // namespace

Tap::Tap(const RunOptions &o, RunOutput &output)
    : options(o), out(output), passive(o.tap.isEmpty()) {
    previousHooks = Seam::Install(this);
    // The window's start-up framing, with the block check the command line names: the tap
    // decodes as the window would.
    modResorce::LoadCommSetDefaults();
    modResorce::LoadFramingDefaults();
    modResorce::CommSet.PortNo = 1;
    modResorce::CommSet.BaudRate = options.baudRate;
    modResorce::CommSet.Parity = options.parity;
    modResorce::CommSet.DataBits = options.dataBits;
    modResorce::CommSet.StopBits = options.stopBits;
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
    JsonFields fields;
    fields.insert(QStringLiteral("title"), title);
    out.Event("box", RecordText(title + QStringLiteral(": ") + prompt), fields);
}

bool Tap::open(Side &side) {
    JsonFields fields;
    fields.insert(QStringLiteral("device"), side.device);
    fields.insert(QStringLiteral("side"), QString::fromLatin1(SideName(side.side)));
    try {
        OpenCommPort(side.comm, modResorce::CommSet);
    } catch (const std::exception &e) {
        busy = dynamic_cast<const PortBusy *>(&e) != nullptr;
        const QString reason = DescribeFailure(e);
        const QString shown = Quoted(side.device, false);
        const QString named = reason.startsWith(shown + QStringLiteral(": "))
                                  ? reason
                                  : QStringLiteral("%1: %2").arg(shown, reason);
        fields.insert(QStringLiteral("reason"), reason);
        out.Event("error",
                  RecordText(QStringLiteral("Cannot open the %1's port %2")
                                 .arg(QLatin1String(SideName(side.side)), named)),
                  fields);
        out.Say(QStringLiteral("cannot open ") + named);
        return false;
    }
    fields.insert(QStringLiteral("settings"), latin1(side.comm.Settings()));
    out.Event("open",
              QByteArray("The ") + SideName(side.side) +
                  "'s port : " + Record::PortOpened(side.device, side.comm.Settings()),
              fields);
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
    JsonFields fields;
    fields.insert(QStringLiteral("from"), QString::fromLatin1(SideName(side.side)));
    out.Traffic(side.side == TapSide::Controller ? "SD:" : "RD:", side.shown, fields,
                side.shownSince);
    side.shown.clear();
}

void Tap::frameEvent(const Side &from, const TapItem &item) {
    const QByteArray code = item.Code();
    const QByteArrayList lines = item.Lines();
    QByteArray text = QByteArray("Frame : from the ") + SideName(from.side) + ", " +
                      (code.isEmpty() ? QByteArray("no code") : "code " + code);
    QStringList jsonLines;
    for (const QByteArray &line : lines) {
        text += " \"" + line + '"';
        jsonLines.append(latin1(line));
    }
    text += item.overLimit
                ? ", over the limit of " + QByteArray::number(TapFrameReader::MaxFrame) + " bytes"
            : !item.complete ? QByteArray(", cut off")
            : item.checkOk   ? QByteArray(", block check right")
                             : QByteArray(", block check WRONG");
    JsonFields fields;
    fields.insert(QStringLiteral("from"), QString::fromLatin1(SideName(from.side)));
    fields.insert(QStringLiteral("code"), latin1(code));
    fields.insert(QStringLiteral("lines"), jsonLines);
    fields.insert(QStringLiteral("checkOk"), item.checkOk);
    fields.insert(QStringLiteral("complete"), item.complete);
    if (item.overLimit)
        fields.insert(QStringLiteral("overLimit"), true);
    fields.insert(QStringLiteral("hex"), latin1(item.bytes.toHex(' ').toUpper()));
    out.Event("frame", text, fields);
}

void Tap::Exchange(const QByteArray &text, const JsonFields &fields) {
    out.Event("exchange", text, fields);
}

void Tap::Violation(TapSide by, const QByteArray &rule, const QByteArray &text) {
    JsonFields fields;
    fields.insert(QStringLiteral("by"), QString::fromLatin1(SideName(by)));
    fields.insert(QStringLiteral("rule"), latin1(rule));
    out.Event("violation", "Violation : " + text, fields);
    violations.Add(rule, text);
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
    JsonFields fields;
    fields.insert(QStringLiteral("device"), side.device);
    fields.insert(QStringLiteral("side"), QString::fromLatin1(SideName(side.side)));
    fields.insert(QStringLiteral("reason"), description);
    out.Event("error",
              RecordText(QStringLiteral("Port lost : the %1's port: %2")
                             .arg(QLatin1String(SideName(side.side)), description)),
              fields);
    out.Say(QStringLiteral("port lost: ") + description);
    endStatus = 3;
    if (running)
        running->quit();
}

void Tap::interrupt(int signal) {
    if (endStatus != 0)
        return; // the run is ending already; a second signal changes nothing
    const QString name = RunSignals::Name(signal);
    JsonFields fields;
    fields.insert(QStringLiteral("signal"), name);
    QString during = QStringLiteral("while tapping, without steps");
    if (current) {
        during = QStringLiteral("during step %1 (%2: %3)")
                     .arg(stepsRun)
                     .arg(current->Where(), current->text);
        fields.insert(QStringLiteral("step"), stepsRun);
    }
    out.Event("interrupted", RecordText(QStringLiteral("Interrupted : %1 %2").arg(name, during)),
              fields);
    out.Say(name + ' ' + during);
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
        JsonFields fields;
        fields.insert(QStringLiteral("device"), side->device);
        fields.insert(QStringLiteral("side"), QString::fromLatin1(SideName(side->side)));
        out.Event("close",
                  QByteArray("The ") + SideName(side->side) +
                      "'s port : " + Record::PortClosed(side->device),
                  fields);
    }
}

int Tap::Run(const QList<Step> &steps) {
    startMs = Seam::NowMs();
    if (!open(controller) || !open(unit))
        return endRun(busy ? 5 : 3); // 5: a side that another program holds
    JsonFields fields;
    fields.insert(QStringLiteral("passive"), passive);
    out.Event("tap",
              passive ? QByteArray("Tap : listening to both directions, sending nothing")
                      : QByteArray("Tap : forwarding between the controller and the unit"),
              fields);
    for (const Step &step : steps) {
        if (endStatus != 0)
            break;
        current = &step;
        JsonFields at;
        out.step = ++stepsRun; // this event and every one of the step carry its number
        at.insert(QStringLiteral("step"), stepsRun);
        at.insert(step.OriginWord(), step.number);
        out.Event(
            "step",
            RecordText(
                QStringLiteral("Step %1 (%2) : %3").arg(stepsRun).arg(step.Where(), step.text)),
            at);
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
    for (const auto &[rule, text] : violations.EndLines()) {
        JsonFields failed;
        failed.insert(QStringLiteral("rule"), latin1(rule));
        out.Event("failed", "Failed : " + text, failed);
    }
    const TapJudge::Counts &c = judge.Totals();
    JsonFields fields;
    fields.insert(QStringLiteral("ms"), qint64(std::llround(ranMs)));
    fields.insert(QStringLiteral("bytesFromController"), controller.bytes);
    fields.insert(QStringLiteral("bytesFromUnit"), unit.bytes);
    fields.insert(QStringLiteral("framesFromController"), controller.frames);
    fields.insert(QStringLiteral("framesFromUnit"), unit.frames);
    fields.insert(QStringLiteral("commands"), c.commands);
    fields.insert(QStringLiteral("dataFrames"), c.dataFrames);
    fields.insert(QStringLiteral("violations"), c.violations);
    JsonFields byRule;
    for (const TapViolations::Rule &rule : violations.Rules())
        byRule.insert(latin1(rule.name), rule.count);
    fields.insert(QStringLiteral("byRule"), byRule);
    fields.insert(QStringLiteral("exit"), status);
    const auto n = [](qint64 v) { return QByteArray::number(v); };
    out.Event("summary",
              "Summary : tapped " + QByteArray::number(ranMs / 1000, 'f', 1) + " s, " +
                  n(controller.bytes) + " bytes and " + n(controller.frames) +
                  " frames from the controller, " + n(unit.bytes) + " bytes and " + n(unit.frames) +
                  " frames from the unit, " + n(c.commands) + " commands and " + n(c.dataFrames) +
                  " data frames judged, " + n(c.violations) + " violations" +
                  (violations.IsEmpty() ? QByteArray() : " (" + violations.CountsText() + ')') +
                  ", exit status " + n(status),
              fields);
}
