// kxpz-run: the exchange with a Lumoro KX/PZ unit without a window, for test benches and CI.

#include "CommandLine.h"
#include "PortList.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "Runner.h"
#include "Script.h"
#include "Tap.h"
#include "UnitsParent.h"
#include "Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryFile>

#include <cstdio>

namespace {
int usageError(const QString &reason) {
    return UsageError(QStringLiteral("kxpz-run"), reason);
}
} // namespace

int main(int argc, char *argv[]) {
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
    if (options.listPorts) {
        std::fputs(qPrintable(PortListText(ListPorts())), stdout);
        return 0;
    }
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
        if (QFile report(options.junit);
            !options.junit.isEmpty() && !report.open(QIODevice::WriteOnly))
            return usageError(QStringLiteral("cannot write the JUnit report %1: %2")
                                  .arg(options.junit, report.errorString()));
    }

    // The whole script is checked before the port is opened: an error sends nothing.
    QStringList lines = options.steps;
    const bool fromArguments = options.script.isEmpty();
    if (!fromArguments) {
        QString error;
        int errorLine = 0;
        if (!ReadScriptLines(options.script, lines, error, errorLine)) {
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
    if (!script.error.isEmpty()) {
        const QString at = fromArguments ? QStringLiteral("step argument %1 (\"%2\")")
                                               .arg(script.errorAt)
                                               .arg(lines.at(script.errorAt - 1))
                                         : QStringLiteral("%1 line %2 (\"%3\")")
                                               .arg(options.script == QLatin1String("-")
                                                        ? QStringLiteral("standard input")
                                                        : options.script)
                                               .arg(script.errorAt)
                                               .arg(lines.at(script.errorAt - 1).trimmed());
        return usageError(at + QStringLiteral(": ") + script.error);
    }
    if (options.Tapping()) {
        // The tap only watches: it waits, and sends nothing of its own.
        for (const Step &step : script.steps)
            if (step.kind != Step::Pause && (step.kind != Step::Listen || step.frames > 0))
                return usageError(
                    QStringLiteral("%1 (\"%2\"): the tap takes only listen TIME and pause TIME "
                                   "steps")
                        .arg(
                            fromArguments
                                ? QStringLiteral("step argument %1").arg(step.number)
                                : QStringLiteral("%1 line %2").arg(options.script).arg(step.number),
                            step.text));
    } else if (script.steps.isEmpty())
        return usageError(QStringLiteral("the script %1 holds no steps").arg(options.script));

    if (manyUnits) {
        // The children read the steps already checked here: the same arguments, the same file,
        // or what standard input held, kept in a file of its own for the run.
        QStringList stepArguments;
        QTemporaryFile stdinScript;
        if (fromArguments) {
            stepArguments << QStringLiteral("--") << options.steps;
        } else if (options.script == QLatin1String("-")) {
            if (!stdinScript.open() || stdinScript.write(lines.join(u'\n').toUtf8() + '\n') < 0 ||
                !stdinScript.flush())
                return usageError(QStringLiteral("cannot keep the script of standard input: %1")
                                      .arg(stdinScript.errorString()));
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
    output.unit = options.unitId;
    if (!options.log.isEmpty() && !output.log.Open(options.log))
        return usageError(QStringLiteral("cannot open the log %1").arg(output.log.Error()));
    // The report is written at the end; a file that cannot be written is found before the start.
    if (QFile report(options.junit); !options.junit.isEmpty() && !report.open(QIODevice::WriteOnly))
        return usageError(QStringLiteral("cannot write the JUnit report %1: %2")
                              .arg(options.junit, report.errorString()));
    // The first line tells the sessions appended to one file apart, and finds a log that takes
    // no line (a full disk, /dev/full) before the port is opened or anything is sent.
    const QByteArray started =
        Record::Started(QStringLiteral("kxpz-run"), QStringLiteral(KXPZ_VERSION));
    const QDateTime when = QDateTime::currentDateTime();
    if (output.log.IsOpen() && !output.log.Write(when, output.Labelled(started)))
        return usageError(QStringLiteral("cannot write the log %1").arg(output.log.Error()));
    // In jsonl the start event tells a reader the schema before the first line of traffic.
    output.Event("start", started, StartFields(options, when, int(script.steps.size())), false,
                 when);

    if (options.Tapping()) {
        Tap tap(options, output);
        return tap.Run(script.steps, fromArguments);
    }
    Runner runner(options, output);
    return runner.Run(script.steps, fromArguments);
}
