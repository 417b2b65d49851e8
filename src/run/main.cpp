// kxpz-run: the exchange with a Lumoro KX/PZ unit without a window, for test benches and CI.

#include "CommandLine.h"
#include "PortList.h"
#include "RunOptions.h"
#include "Runner.h"
#include "Script.h"
#include "Tap.h"
#include "Version.h"

#include <QCoreApplication>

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

    // The whole script is checked before the port is opened: an error sends nothing.
    QStringList lines = options.steps;
    const bool fromArguments = options.script.isEmpty();
    if (!fromArguments) {
        QString error;
        int errorLine = 0;
        if (!ReadScriptLines(options.script, lines, error, errorLine)) {
            if (errorLine > 0)
                error =
                    QStringLiteral("%1 line %2: %3").arg(options.script).arg(errorLine).arg(error);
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

    RunOutput output;
    output.jsonl = options.jsonl;
    output.ascii = options.ascii;
    if (!options.log.isEmpty() && !output.log.Open(options.log))
        return usageError(QStringLiteral("cannot open the log %1").arg(output.log.Error()));

    if (options.Tapping()) {
        Tap tap(options, output);
        return tap.Run(script.steps, fromArguments);
    }
    Runner runner(options, output);
    return runner.Run(script.steps, fromArguments);
}
