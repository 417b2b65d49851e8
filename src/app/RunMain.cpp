// kxpz-run: the exchange with a Lumoro KX/PZ unit without a window, for test benches and CI.

#include "CommandLine.h"
#include "CommandString.h"
#include "Failure.h"
#include "OutputFile.h"
#include "PortList.h"
#include "RunEvents.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "Runner.h"
#include "Script.h"
#include "Sinks.h"
#include "Tap.h"
#include "UnitStarter.h"
#include "UnitsParent.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <memory>
#include <optional>

namespace {
// Asked for JSON lines: --format jsonl or --format=jsonl, looked for in the words themselves,
// since a usage error can stop the parser before it reads the option.
bool jsonlWanted(const QStringList &arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == QLatin1String("--"))
            break;
        if (word == QLatin1String("--format=jsonl") ||
            ((word == QLatin1String("--format") || word == QLatin1String("-format")) &&
             i + 1 < arguments.size() && arguments.at(i + 1) == QLatin1String("jsonl")))
            return true;
    }
    return false;
}

bool jsonl = false;

// A usage or script error: on standard error, and with --format jsonl also as one error event
// on standard output, so that a reader of the events learns why there are no others.
int usageError(const QString &reason) {
    if (jsonl)
        EmitUsageErrorJsonl(reason);
    return UsageError(QStringLiteral("kxpz-run"), reason);
}

// What this kxpz-run is to do, read from its command line and checked as a whole before any
// port or log is opened: an error here sends nothing.
struct RunPlan {
    enum class Action { Help, Version, ListPorts, Refuse, Units, Tap, Run };
    Action action = Action::Run;
    RunOptions options;
    QString error; // Refuse: why (a usage or script error, status 2)
    QStringList lines;
    Script script;
    QString source; // the script as the messages name it
    // Units: the units and how each child gets the steps already checked here.
    QList<UnitEntry> units;
    QStringList stepArguments;
    std::unique_ptr<QTemporaryFile> stdinScript;
};

RunPlan refused(RunPlan &plan, const QString &error) {
    plan.action = RunPlan::Action::Refuse;
    plan.error = error;
    return std::move(plan);
}

// Where a step stands, and the step itself; a long line that the reason quotes already is
// quoted once.
QString stepError(const RunPlan &plan, int number, const QString &reason) {
    const QString line = Quoted(plan.lines.at(number - 1).trimmed());
    const QString where = plan.options.script.isEmpty()
                              ? QStringLiteral("step argument %1").arg(number)
                              : QStringLiteral("%1 line %2").arg(plan.source).arg(number);
    const bool long_ = plan.lines.at(number - 1).trimmed().size() > 80;
    return (long_ && reason.contains(line) ? where : QStringLiteral("%1 (%2)").arg(where, line)) +
           QStringLiteral(": ") + reason;
}

// The steps: from the arguments or read from the script; false with plan.error set.
bool readSteps(RunPlan &plan) {
    const RunOptions &options = plan.options;
    plan.lines = options.steps;
    plan.source =
        options.script == QLatin1String("-") ? QStringLiteral("standard input") : options.script;
    const Step::Origin origin =
        options.script.isEmpty() ? Step::Origin::Argument : Step::Origin::Line;
    if (origin == Step::Origin::Line) {
        int errorLine = 0;
        // Standard input may never end (a terminal): a signal while it is read ends the
        // process at once, as there is no run yet to end.
        std::optional<RunSignals::EndAtOnce> reading;
        if (options.script == QLatin1String("-"))
            reading.emplace("while reading the script from standard input");
        const bool read = ReadScriptLines(options.script, plan.lines, plan.error, errorLine);
        reading.reset();
        if (!read) {
            if (errorLine > 0)
                plan.error = QStringLiteral("%1 line %2: %3")
                                 .arg(plan.source)
                                 .arg(errorLine)
                                 .arg(plan.error);
            return false;
        }
    }
    plan.script = ParseScript(plan.lines, origin);
    if (!plan.script.error.isEmpty()) {
        plan.error = stepError(plan, plan.script.errorAt, plan.script.error);
        return false;
    }
    if (options.Tapping()) {
        // The tap only watches: it waits, and sends nothing of its own.
        for (const Step &step : plan.script.steps)
            if (step.kind != Step::Pause && (step.kind != Step::Listen || step.frames > 0)) {
                plan.error = stepError(plan, step.number,
                                       QStringLiteral("the tap takes only listen TIME "
                                                      "and pause TIME steps"));
                return false;
            }
    } else if (plan.script.steps.isEmpty()) {
        plan.error = QStringLiteral("the script %1 holds no steps").arg(plan.source);
        return false;
    }
    // Every frame is built here as the run builds it, before the port is opened: one that
    // cannot be built as asked (longer than one monitor line shows) is refused, never replaced.
    // The data lines of an expect are packed as the command's are.
    Runner::LoadFraming(options);
    for (const Step &step : plan.script.steps) {
        try {
            if (step.kind == Step::Send)
                Runner::FrameOf(step);
            else if (step.kind == Step::Expect && step.withData)
                try {
                    Catalogue::PackWriteData(Catalogue::WriteDataText(step.data));
                } catch (const Failure &f) {
                    throw Failure(
                        QStringLiteral("the data lines cannot be packed (%1)").arg(f.description));
                }
        } catch (const Failure &f) {
            plan.error = stepError(plan, step.number, f.description);
            return false;
        }
    }
    return true;
}

// The children of a run over many units read the steps already checked here: the same
// arguments, the same file, or what standard input (a FIFO, a device) held, kept in a file of
// its own for the run.
bool passSteps(RunPlan &plan) {
    const RunOptions &options = plan.options;
    if (options.script.isEmpty()) {
        plan.stepArguments << QStringLiteral("--") << options.steps;
    } else if (options.script == QLatin1String("-") || !QFileInfo(options.script).isFile()) {
        // Standard input, a FIFO or a device is read once: each child gets what it held.
        plan.stdinScript = std::make_unique<QTemporaryFile>();
        QTemporaryFile &file = *plan.stdinScript;
        if (!file.open() || file.write(plan.lines.join(u'\n').toUtf8() + '\n') < 0 ||
            !file.flush()) {
            plan.error = QStringLiteral("cannot keep the script of %1: %2")
                             .arg(plan.source, file.errorString());
            return false;
        }
        plan.stepArguments << QStringLiteral("--script") << file.fileName();
    } else {
        plan.stepArguments << QStringLiteral("--script") << options.script;
    }
    return true;
}

RunPlan makePlan(const QStringList &arguments) {
    RunPlan plan;
    plan.options = ParseRunOptions(arguments);
    const RunOptions &options = plan.options;
    if (options.help) {
        plan.action = RunPlan::Action::Help;
        return plan;
    }
    if (options.version) {
        plan.action = RunPlan::Action::Version;
        return plan;
    }
    if (options.listPorts && options.error.isEmpty()) {
        plan.action = RunPlan::Action::ListPorts;
        return plan;
    }
    jsonl = options.jsonl || jsonlWanted(arguments);
    if (!options.error.isEmpty())
        return refused(plan, options.error);
    // Several units: each gets a child kxpz-run; this process only starts and watches them.
    const bool manyUnits = options.ports.size() > 1 || !options.units.isEmpty();
    if (manyUnits) {
        QString error;
        if (!LoadUnits(options, plan.units, error))
            return refused(plan, error);
        if (!options.unitId.isEmpty())
            return refused(plan, QStringLiteral("--unit-id names one unit; with several units give "
                                                "each its id= in a --units file"));
    }
    // The report is written at the end; a file that cannot be written is found before the start,
    // without touching the report that is there (it stays whole until the new one is).
    if (QString why; !options.junit.isEmpty() && !Record::CanWriteReport(options.junit, why))
        return refused(plan, QStringLiteral("cannot write the JUnit report %1").arg(why));
    // The units append to one log at once: none of them may rename it under the others.
    if (manyUnits && options.logMax > 0)
        return refused(plan, QStringLiteral("--log-max rotates the log of one unit; the units of "
                                            "one run share their log: rotate it with "
                                            "logrotate's copytruncate instead"));
    if (!readSteps(plan))
        return refused(plan, plan.error);
    if (manyUnits) {
        if (!passSteps(plan))
            return refused(plan, plan.error);
        plan.action = RunPlan::Action::Units;
    } else {
        plan.action = options.Tapping() ? RunPlan::Action::Tap : RunPlan::Action::Run;
    }
    return plan;
}

// One unit's run (or the tap): its output opened, its first lines written, its steps run.
int runOne(const RunPlan &plan) {
    const RunOptions &options = plan.options;
    RunOutput output;
    output.SetFormat(LineFormatFor(options));
    output.ascii = options.ascii;
    output.quiet = options.quiet;
    output.stamps = RunOutput::StampsOf(options);
    output.unit = options.unitId;
    if (!options.log.isEmpty() && !output.log.Open(options.log))
        return usageError(QStringLiteral("cannot open the log %1").arg(output.log.Error()));
    const QByteArray started =
        Record::Started(QStringLiteral("kxpz-run"), QStringLiteral(KXPZ_VERSION));
    // Each new part of the log begins with this run's first line, naming the part.
    if (options.logMax > 0 &&
        !output.log.SetParts(options.logMax, options.logKeep, output.Labelled(started)))
        return usageError(QStringLiteral("cannot rotate the log %1").arg(output.log.Error()));
    // The first line tells the sessions appended to one file apart, and finds a log that takes
    // no line (a full disk, /dev/full) before the port is opened or anything is sent.
    const QDateTime when = QDateTime::currentDateTime();
    output.startedAt = when;
    if (output.log.IsOpen() && !output.log.Write(when, output.Labelled(started)))
        return usageError(QStringLiteral("cannot write the log %1").arg(output.log.Error()));
    // In jsonl the start event tells a reader the schema before the first line of traffic.
    output.Event("start", started, StartFields(options, when, int(plan.script.steps.size())), false,
                 when);

    if (plan.action == RunPlan::Action::Tap) {
        Tap tap(options, output);
        return tap.Run(plan.script.steps);
    }
    // Standard output takes the lines at each wait: a command's bytes go out before the lines
    // that lead up to them (the log, with --log, has those lines first), so the exchanges keep
    // to the line's own times. A unit of a run over many units writes each line as it is made
    // instead: the parent shows the units' lines as they come, and a line held here would come
    // after the later lines of the other units.
    if (!options.unitOfMany)
        output.HoldUntilWaits();
    Runner runner(options, output);
    return runner.Run(plan.script.steps);
}

int execute(const RunPlan &plan) {
    switch (plan.action) {
    case RunPlan::Action::Help:
        std::fputs(qPrintable(RunHelp()), stdout);
        return 0;
    case RunPlan::Action::Version:
        std::fputs("kxpz-run " KXPZ_VERSION "\n", stdout);
        return 0;
    case RunPlan::Action::ListPorts:
        if (plan.options.jsonl) {
            const QByteArray lines = PortListJsonl(ListPorts());
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
        } else {
            std::fputs(qPrintable(PortListText(ListPorts())), stdout);
        }
        return 0;
    case RunPlan::Action::Refuse:
        return usageError(plan.error);
    case RunPlan::Action::Units: {
        UnitsParent parent(plan.options, plan.units, plan.stepArguments);
        // One log for every unit: this run's first line proves it takes lines before any
        // child starts; the children append their lines to it, each line labelled.
        if (QString error; !parent.OpenLog(error))
            return usageError(error);
        return parent.Run();
    }
    case RunPlan::Action::Tap:
    case RunPlan::Action::Run:
        break;
    }
    return runOne(plan);
}
} // namespace

int main(int argc, char *argv[]) {
    // Before anything else: a signal in the first milliseconds waits for the run's end path
    // (Close, Summary, reports, 128 + its number) instead of ending the process by default.
    RunSignals::CatchFirst();
    // Several units: their processes are forked from here, before Qt starts (see UnitStarter).
    // In a unit's process this returns with the unit's words, its signals to be caught anew.
    if (UnitStarter::Prepare(argc, argv))
        RunSignals::CatchFirst();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxpz-run"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KXPZ_VERSION));
    const int status = execute(makePlan(QCoreApplication::arguments()));
    UnitStarter::Stop();
    return status;
}
