// kxpz-run: the exchange with a Lumoro KX/PZ unit without a window, for test benches and CI.

#include "CommandLine.h"
#include "CommandString.h"
#include "Failure.h"
#include "JsonFields.h"
#include "OutputFile.h"
#include "PortList.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "RunSignals.h"
#include "Runner.h"
#include "Script.h"
#include "Tap.h"
#include "UnitsParent.h"
#include "Version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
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
    if (jsonl) {
        JsonFields o;
        o.insert(QStringLiteral("time"), QLatin1String(Record::TimeStamp(Record::Now())));
        o.insert(QStringLiteral("event"), QStringLiteral("error"));
        o.insert(QStringLiteral("text"), reason);
        o.insert(QStringLiteral("exit"), 2);
        o.insert(QStringLiteral("step"), 0); // about the run: no step has begun
        const QByteArray line = o.toJson() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    }
    return UsageError(QStringLiteral("kxpz-run"), reason);
}
} // namespace

int main(int argc, char *argv[]) {
    // Before anything else: a signal in the first milliseconds waits for the run's end path
    // (Close, Summary, reports, 128 + its number) instead of ending the process by default.
    RunSignals::CatchFirst();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxpz-run"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KXPZ_VERSION));
    const RunOptions options = ParseRunOptions(QCoreApplication::arguments());
    if (options.help) {
        std::fputs(qPrintable(RunHelp()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs("kxpz-run " KXPZ_VERSION "\n", stdout);
        return 0;
    }
    if (options.listPorts && options.error.isEmpty()) {
        if (options.jsonl) {
            const QByteArray lines = PortListJsonl(ListPorts());
            std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
        } else {
            std::fputs(qPrintable(PortListText(ListPorts())), stdout);
        }
        return 0;
    }
    jsonl = options.jsonl || jsonlWanted(QCoreApplication::arguments());
    if (!options.error.isEmpty())
        return usageError(options.error);

    // Several units: each gets a child kxpz-run; this process only starts and watches them.
    const bool manyUnits = options.ports.size() > 1 || !options.units.isEmpty();
    QList<UnitEntry> units;
    if (manyUnits) {
        QString error;
        if (!LoadUnits(options, units, error))
            return usageError(error);
        if (!options.unitId.isEmpty())
            return usageError(QStringLiteral("--unit-id names one unit; with several units give "
                                             "each its id= in a --units file"));
        if (QString why; !options.junit.isEmpty() && !Record::CanWriteReport(options.junit, why))
            return usageError(QStringLiteral("cannot write the JUnit report %1").arg(why));
        // The units append to one log at once: none of them may rename it under the others.
        if (options.logMax > 0)
            return usageError(QStringLiteral("--log-max rotates the log of one unit; the units of "
                                             "one run share their log: rotate it with "
                                             "logrotate's copytruncate instead"));
    }

    // The whole script is checked before the port is opened: an error sends nothing.
    QStringList lines = options.steps;
    const bool fromArguments = options.script.isEmpty();
    if (!fromArguments) {
        QString error;
        int errorLine = 0;
        // Standard input may never end (a terminal): a signal while it is read ends the
        // process at once, as there is no run yet to end.
        std::optional<RunSignals::EndAtOnce> reading;
        if (options.script == QLatin1String("-"))
            reading.emplace("while reading the script from standard input");
        const bool read = ReadScriptLines(options.script, lines, error, errorLine);
        reading.reset();
        if (!read) {
            if (errorLine > 0)
                error =
                    QStringLiteral("%1 line %2: %3")
                        .arg(options.script == QLatin1String("-") ? QStringLiteral("standard input")
                                                                  : options.script)
                        .arg(errorLine)
                        .arg(error);
            return usageError(error);
        }
    }
    const Script script = ParseScript(lines, fromArguments);
    const QString source =
        options.script == QLatin1String("-") ? QStringLiteral("standard input") : options.script;
    // Where a step stands, and the step itself; a long line that the reason quotes already is
    // quoted once.
    const auto at = [&](int number, const QString &reason) {
        const QString line = Quoted(lines.at(number - 1).trimmed());
        const QString where = fromArguments ? QStringLiteral("step argument %1").arg(number)
                                            : QStringLiteral("%1 line %2").arg(source).arg(number);
        const bool long_ = lines.at(number - 1).trimmed().size() > 80;
        return (long_ && reason.contains(line) ? where
                                               : QStringLiteral("%1 (%2)").arg(where, line)) +
               QStringLiteral(": ") + reason;
    };
    if (!script.error.isEmpty())
        return usageError(at(script.errorAt, script.error));
    if (options.Tapping()) {
        // The tap only watches: it waits, and sends nothing of its own.
        for (const Step &step : script.steps)
            if (step.kind != Step::Pause && (step.kind != Step::Listen || step.frames > 0))
                return usageError(at(step.number, QStringLiteral("the tap takes only listen TIME "
                                                                 "and pause TIME steps")));
    } else if (script.steps.isEmpty())
        return usageError(QStringLiteral("the script %1 holds no steps").arg(source));
    // Every frame is built here as the run builds it, before the port is opened: one that
    // cannot be built as asked (longer than one monitor line shows) is refused, never replaced.
    // The data lines of an expect are packed as the command's are.
    Runner::LoadFraming(options);
    for (const Step &step : script.steps) {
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
            return usageError(at(step.number, f.description));
        }
    }

    if (manyUnits) {
        // The children read the steps already checked here: the same arguments, the same file,
        // or what standard input (a FIFO, a device) held, kept in a file of its own for the run.
        QStringList stepArguments;
        QTemporaryFile stdinScript;
        if (fromArguments) {
            stepArguments << QStringLiteral("--") << options.steps;
        } else if (options.script == QLatin1String("-") || !QFileInfo(options.script).isFile()) {
            // Standard input, a FIFO or a device is read once: each child gets what it held.
            if (!stdinScript.open() || stdinScript.write(lines.join(u'\n').toUtf8() + '\n') < 0 ||
                !stdinScript.flush())
                return usageError(QStringLiteral("cannot keep the script of %1: %2")
                                      .arg(source, stdinScript.errorString()));
            stepArguments << QStringLiteral("--script") << stdinScript.fileName();
        } else {
            stepArguments << QStringLiteral("--script") << options.script;
        }
        UnitsParent parent(options, units, stepArguments);
        // One log for every unit: this run's first line proves it takes lines before any
        // child starts; the children append their lines to it, each line labelled.
        if (QString error; !parent.OpenLog(error))
            return usageError(error);
        return parent.Run();
    }

    RunOutput output;
    output.jsonl = options.jsonl;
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
    // The report is written at the end; a file that cannot be written is found before the start,
    // without touching the report that is there (it stays whole until the new one is).
    if (QString why; !options.junit.isEmpty() && !Record::CanWriteReport(options.junit, why))
        return usageError(QStringLiteral("cannot write the JUnit report %1").arg(why));
    // The first line tells the sessions appended to one file apart, and finds a log that takes
    // no line (a full disk, /dev/full) before the port is opened or anything is sent.
    const QDateTime when = QDateTime::currentDateTime();
    output.startedAt = when;
    if (output.log.IsOpen() && !output.log.Write(when, output.Labelled(started)))
        return usageError(QStringLiteral("cannot write the log %1").arg(output.log.Error()));
    // In jsonl the start event tells a reader the schema before the first line of traffic.
    output.Event("start", started, StartFields(options, when, int(script.steps.size())), false,
                 when);

    if (options.Tapping()) {
        Tap tap(options, output);
        return tap.Run(script.steps, fromArguments);
    }
    // Standard output takes the lines at each wait: a command's bytes go out before the lines
    // that lead up to them (the log, with --log, has those lines first), so the exchanges keep
    // to the line's own times. A unit of a run over many units writes each line as it is made
    // instead: the parent shows the units' lines as they come, and a line held here would come
    // after the later lines of the other units.
    if (!options.unitOfMany)
        output.HoldUntilWaits();
    Runner runner(options, output);
    return runner.Run(script.steps, fromArguments);
}
