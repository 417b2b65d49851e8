/*
 * Writes the JUnit file when a run ends. A single unit's run gives one suite from its record,
 * completed with the run's values; a run over many units reads back the file each unit wrote and
 * joins them. The units must therefore have been started with UnitArguments and have ended before
 * their reports are gathered.
 */
#include "JUnitSink.h"

#include "JUnitReport.h"
#include "RunEvents.h"
#include "RunRecord.h"

#include <QFile>

namespace {
// Used both for the option given to a unit and for reading its file back, so the two paths can't
// drift apart.
QString reportOf(const QString &stem) {
    return stem + QStringLiteral(".xml");
}
} // namespace

// e.record must be set: it is used without a test.
bool JUnitSink::Take(const RunEvent::RunEnded &e, QString &error) {
    JUnit::Suite suite = e.record->Suite(e.unit, e.seconds);
    suite.timestamp = e.startedAt;
    suite.properties = {{QStringLiteral("port"), e.port},
                        {QStringLiteral("settings"), e.settings},
                        {QStringLiteral("bcc"), QString::number(e.bcc)},
                        {QStringLiteral("exit"), QString::number(e.status)}};
    // An absent value leaves its property out, so a run that was no loop differs from a loop with
    // 0 rounds.
    if (e.rounds)
        suite.properties.append({QStringLiteral("rounds"), QString::number(*e.rounds)});
    if (e.lineErrors)
        suite.properties.append(
            {QStringLiteral("lineErrors"), QString::fromLatin1(LineErrorsText(*e.lineErrors))});
    return JUnit::WriteReportFile(path, JUnit::Report({suite}), error);
}

bool JUnitSink::Take(const RunEvent::UnitsEnded &e, QString &error) {
    QList<QByteArray> parts;
    for (const RunEvent::UnitsEnded::Unit &unit : e.units) {
        QFile file(reportOf(unit.stem));
        // An empty file counts as no report: passed on, it would make CombineReports fail for all
        // units.
        if (file.open(QIODevice::ReadOnly) && file.size() > 0) {
            parts << file.readAll();
            continue;
        }
        // A unit that ended without its report (it crashed, or could not start) still has its
        // suite: one error that says so, so a reader never takes the unit for absent.
        JUnit::Suite suite;
        suite.name = unit.label;
        suite.timestamp = e.startedAt;
        JUnit::Case c;
        c.name = QStringLiteral("run");
        c.classname = JUnit::ClassName(suite.name);
        c.result = JUnit::Case::Error;
        c.type = QStringLiteral("run");
        c.message = QStringLiteral("the unit's kxpz-run ended without a report: %1, exit status %2")
                        .arg(unit.result)
                        .arg(unit.status);
        suite.cases << c;
        // Wrapped as a full report, so CombineReports reads it like a unit's own file and counts
        // one test and one error.
        parts << JUnit::Report({suite});
    }
    QByteArray combined;
    // The file is written only when the join succeeded; whichever step fails leaves its reason in
    // error.
    return JUnit::CombineReports(parts, combined, error, QStringLiteral("kxpz-run"), e.seconds) &&
           JUnit::WriteReportFile(path, combined, error);
}

QStringList JUnitSink::UnitArguments(const QString &stem) const {
    return {QStringLiteral("--junit"), reportOf(stem)};
}
