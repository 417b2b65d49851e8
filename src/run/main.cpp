// kxpz-run: the exchange with a Lumoro KX/PZ unit without a window, for test benches and CI.

#include "CommandLine.h"
#include "PortList.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "Runner.h"
#include "Script.h"
#include "Version.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>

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
    if (script.steps.isEmpty())
        return usageError(QStringLiteral("the script %1 holds no steps").arg(options.script));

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

    Runner runner(options, output);
    return runner.Run(script.steps, fromArguments);
}
