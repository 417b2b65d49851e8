#include "UnitsParent.h"

#include "Quoted.h"
#include "RunSignals.h"
#include "UnitProcess.h"
#include "Version.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Each child holds a few descriptors here (its output, errors and exit): hundreds of units
// need more than the usual soft limit of 1024.
void RaiseFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

UnitsParent::UnitsParent(const RunOptions &o, const QList<UnitEntry> &units,
                         const QStringList &steps)
    : options(o), stepArguments(steps) {
    out.SetFormat(LineFormatFor(options));
    out.quiet = options.quiet;
    out.stamps = RunOutput::StampsOf(options);
    for (const UnitEntry &unit : units)
        children.append(Child{unit, nullptr, {}, {}, -1});
}

UnitsParent::~UnitsParent() {
    for (Child &child : children)
        delete child.process;
}

QString UnitsParent::Result(int status) {
    switch (status) {
    case 0:
        return QStringLiteral("passed");
    case 1:
        return QStringLiteral("failed");
    case 2:
        return QStringLiteral("usage error");
    case 3:
        return QStringLiteral("port not opened or lost");
    case 4:
        return QStringLiteral("passed, the log is incomplete");
    case 5:
        return QStringLiteral("the unit is busy");
    default:
        if (status > 128 && status < 256)
            return QStringLiteral("ended by %1").arg(RunSignals::Name(status - 128));
        return QStringLiteral("crashed");
    }
}

int UnitsParent::Worst(const QList<int> &statuses) {
    // Ranked: 0, then 4 (the steps passed, their record did not), then 1, then 5 (busy: worth
    // another try), then 3.
    static constexpr int byRank[] = {0, 4, 1, 5, 3};
    int worst = 0;
    for (int status : statuses) {
        const int rank = status == 0 ? 0 : status == 4 ? 1 : status == 1 ? 2 : status == 5 ? 3 : 4;
        worst = std::max(worst, rank);
    }
    return byRank[worst];
}

bool UnitsParent::OpenLog(QString &error) {
    if (options.log.isEmpty())
        return true;
    if (!out.log.Open(options.log)) {
        error = QStringLiteral("cannot open the log %1").arg(out.log.Error());
        return false;
    }
    if (!out.log.Write(Record::Started(QStringLiteral("kxpz-run"), QStringLiteral(KXPZ_VERSION)))) {
        error = QStringLiteral("cannot write the log %1").arg(out.log.Error());
        return false;
    }
    return true;
}

int UnitsParent::Run() {
    RaiseFileLimit();
    // Caught here and forwarded: the children sit in process groups of their own, so a Ctrl-C
    // on the terminal reaches each of them once, through this process.
    RunSignals caughtHere;
    connect(&caughtHere, &RunSignals::Received, this, &UnitsParent::forward);
    // SIGUSR1: every unit still at work shows its own progress line, labelled.
    connect(&caughtHere, &RunSignals::ProgressAsked, this, [this] { signalChildren(SIGUSR1); });
    started = QDateTime::currentDateTime();
    out.startedAt = started;
    {
        // A signal that comes while the children start is forwarded only once they have all
        // started, and each child holds it until its own handlers are in place: so it ends
        // every unit by the unit's run-end path (Close, Summary, report), never by the default
        // action in a child's first milliseconds.
        const RunSignals::HoldEnding hold;
        // One that came before (while the script was read) is taken now: each child is then
        // started with it pending, as if it had come at its first instruction.
        caughtHere.Poll();
        for (Child &child : children)
            start(child);
    }
    if (running > 0) {
        QEventLoop loop;
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
    }

    QList<int> statuses;
    int counts[4] = {0, 0, 0, 0}; // passed, failed, lost or not opened (busy too), other
    for (const Child &child : children) {
        statuses << child.status;
        const bool notOpened = child.status == 3 || child.status == 5;
        ++counts[child.status == 0 ? 0 : child.status == 1 ? 1 : notOpened ? 2 : 3];
        events.Emit(RunEvent::UnitEnded{child.unit.label(), child.unit.port, child.status,
                                        Result(child.status)});
    }
    int status = caught ? 128 + caught : Worst(statuses);
    // This run's own lines are in the log as well: when one could not be written there, the
    // log is incomplete, as a unit's would be.
    if (out.LogFailed() && status == 0)
        status = 4;
    // A report is one more record: when it cannot be written a passing run is 4, as for a log.
    if (!writeReports() && status == 0)
        status = 4;
    events.Emit(RunEvent::UnitsSummary{int(children.size()), counts[0], counts[1], counts[2],
                                       counts[3], status});
    return status;
}

void UnitsParent::start(Child &child) {
    QStringList arguments{QStringLiteral("--port"),
                          child.unit.port,
                          QStringLiteral("--settings"),
                          child.unit.settings.isEmpty() ? options.settings : child.unit.settings,
                          QStringLiteral("--bcc"),
                          QString::number(options.bcc)};
    if (options.jsonl)
        arguments << QStringLiteral("--format") << QStringLiteral("jsonl");
    if (options.ascii)
        arguments << QStringLiteral("--ascii");
    if (options.quiet)
        arguments << QStringLiteral("--quiet");
    // Every child labels its own lines, events, log lines and report suite: by its id, or by
    // its port (which --unit-id does not take), through the internal --unit-label, which also
    // tells it that its lines are read here.
    arguments << QStringLiteral("--unit-label") << child.unit.label();
    // One log: each child appends whole lines to it, one write each (O_APPEND), so the lines
    // of the units at work at once never run into each other.
    if (!options.log.isEmpty())
        arguments << QStringLiteral("--log") << options.log;
    for (const std::unique_ptr<ReportSink> &sink : reportSinks)
        arguments << sink->UnitArguments(reportOf(child));
    if (options.repeat > 0)
        arguments << QStringLiteral("--repeat") << QString::number(options.repeat);
    if (options.durationMs > 0)
        arguments << QStringLiteral("--duration") << QStringLiteral("%1ms").arg(options.durationMs);
    if (options.untilFailure)
        arguments << QStringLiteral("--until-failure");
    if (options.stopOnFail)
        arguments << QStringLiteral("--stop-on-fail");
    // Each unit waits for itself: one that is free starts at once.
    if (options.waitMs > 0)
        arguments << QStringLiteral("--wait") << QStringLiteral("%1ms").arg(options.waitMs);
    // Each unit reconnects on its own: a lost unit leaves the others running.
    if (options.reconnectMs > 0)
        arguments << QStringLiteral("--reconnect")
                  << QStringLiteral("%1ms").arg(options.reconnectMs);
    if (options.failOnLineErrors)
        arguments << QStringLiteral("--fail-on-line-errors");
    if (options.progressMs > 0)
        arguments << QStringLiteral("--progress") << QStringLiteral("%1ms").arg(options.progressMs);
    arguments << QStringLiteral("--answer-time")
              << (child.unit.answerTime.isEmpty() ? QStringLiteral("%1ms").arg(options.answerMs)
                                                  : child.unit.answerTime);
    arguments += stepArguments;

    child.process = new UnitProcess;
    UnitProcess *p = child.process;
    const qsizetype index = &child - children.data();
    connect(p, &UnitProcess::readyReadStandardOutput, this,
            [this, index] { takeOutput(children[index], false); });
    connect(p, &UnitProcess::readyReadStandardError, this,
            [this, index] { takeErrors(children[index], false); });
    connect(p, &UnitProcess::finished, this, [this, index](int code, bool crashed) {
        finished(children[index], crashed ? 256 : code);
    });
    connect(p, &UnitProcess::failedToStart, this, [this, index](const QString &why) {
        Child &c = children[index];
        out.Say(QStringLiteral("[%1] cannot start kxpz-run: %2")
                    .arg(Quoted(c.unit.label(), false), why));
        finished(c, 3);
    });
    ++running;
    p->start(QCoreApplication::applicationFilePath(), arguments, ::getpid(), caught);
}

void UnitsParent::takeOutput(Child &child, bool final) {
    child.out += child.process->readAllStandardOutput();
    qsizetype from = 0;
    for (qsizetype end; (end = child.out.indexOf('\n', from)) >= 0; from = end + 1)
        line(child, child.out.mid(from, end - from));
    child.out.remove(0, from);
    if (final && !child.out.isEmpty()) {
        line(child, child.out);
        child.out.clear();
    }
    // The lines of one read go out in one write.
    std::fflush(stdout);
}

void UnitsParent::takeErrors(Child &child, bool final) {
    child.err += child.process->readAllStandardError();
    const QByteArray own("kxpz-run: ");
    // A label from a port may hold anything: shown as a message shows a text from outside.
    const QByteArray label = "kxpz-run: [" + Quoted(child.unit.label(), false).toUtf8() + "] ";
    qsizetype from = 0;
    const auto put = [&](QByteArray text) {
        if (text.startsWith(own))
            text.remove(0, own.size());
        const QByteArray whole = label + text + '\n';
        std::fwrite(whole.constData(), 1, size_t(whole.size()), stderr);
    };
    for (qsizetype end; (end = child.err.indexOf('\n', from)) >= 0; from = end + 1)
        put(child.err.mid(from, end - from));
    child.err.remove(0, from);
    if (final && !child.err.isEmpty()) {
        put(child.err);
        child.err.clear();
    }
}

QString UnitsParent::reportOf(const Child &child) const {
    return reports.filePath(QStringLiteral("unit-%1").arg(&child - children.data() + 1));
}

bool UnitsParent::writeReports() {
    if (reportSinks.empty())
        return true;
    RunEvent::UnitsEnded e;
    for (const Child &child : children)
        e.units.append({child.unit.label(), child.status, Result(child.status), reportOf(child)});
    e.startedAt = started;
    // The units ran at once: the run's time is its own, from the first start to now.
    e.seconds = double(started.msecsTo(QDateTime::currentDateTime())) / 1000;
    bool written = true;
    for (const std::unique_ptr<ReportSink> &sink : reportSinks) {
        if (QString error; !sink->Take(e, error)) {
            out.Say(QStringLiteral("cannot write %1 %2").arg(sink->Name(), error));
            written = false;
        }
    }
    return written;
}

void UnitsParent::line(const Child &, const QByteArray &text) {
    // Labelled by the child already (see start): shown as the child wrote it, which is the
    // line its log got.
    out.Relay(text);
}

void UnitsParent::finished(Child &child, int status) {
    if (child.status >= 0)
        return;
    takeOutput(child, true);
    takeErrors(child, true);
    child.status = status;
    if (--running == 0 && waiting)
        waiting->quit();
}

void UnitsParent::forward(int number) {
    if (!caught)
        caught = number;
    signalChildren(number);
}

void UnitsParent::signalChildren(int number) {
    for (const Child &child : children) {
        if (child.status < 0 && child.process && child.process->processId() > 0)
            ::kill(pid_t(child.process->processId()), number);
    }
}
