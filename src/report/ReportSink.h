#pragma once
// A report written once, when a run ends however it ends: one unit's run, or a run over many
// units that gathers what each unit's run reported. Each kind of report is one sink; Sinks.cpp
// says which a run's options ask for.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

class RunRecord;

namespace RunEvent {
// One unit's run has ended: what its steps came to, and the run's values a report names.
struct RunEnded {
    const RunRecord *record = nullptr;
    QString unit; // the suite's name
    QDateTime startedAt;
    double seconds = 0;
    QString port, settings;
    int bcc = 0;
    int status = 0;
    std::optional<int> rounds;                       // a loop: the rounds run to their end
    std::optional<std::array<qint64, 4>> lineErrors; // when the port reports them
};
// A run over many units has ended: each unit with what its own run reported (a file that a
// report sink of the same kind wrote, or nothing when the unit's run could not).
struct UnitsEnded {
    struct Unit {
        QString label;
        int status = 0;
        QString result; // the status in words
        QString stem;   // where the unit's own reports are: the path without an extension
    };
    QList<Unit> units;
    QDateTime startedAt;
    double seconds = 0; // the run's own time: the units ran at once
};
} // namespace RunEvent

class ReportSink {
public:
    virtual ~ReportSink() = default;
    // The report as a message names it: "the JUnit report".
    virtual QString Name() const = 0;
    // Each returns false with the reason when the report cannot be written.
    virtual bool Take(const RunEvent::RunEnded &e, QString &error) = 0;
    virtual bool Take(const RunEvent::UnitsEnded &e, QString &error) = 0;
    // The options that make a unit of a run over many units write its own report for this
    // sink to gather, at stem (a path without an extension, the sink adds its own).
    virtual QStringList UnitArguments(const QString &stem) const = 0;
};
