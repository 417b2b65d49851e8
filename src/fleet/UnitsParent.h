#pragma once
// kxpz-run over many units: one child kxpz-run per unit, all started at once, so that one
// unit's fault, hang or lost device touches no other and no unit waits for another's answer.
// The parent shows each child's lines labelled with its unit, forwards SIGINT, SIGTERM,
// SIGHUP and SIGUSR1 to every child (each writes its own summary, or its own progress line), and
// ends with one line per unit and the worst status of them all.

#include "RunEvents.h"
#include "RunOptions.h"
#include "RunOutput.h"
#include "Sinks.h"
#include "UnitsFile.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>

class QEventLoop;
class UnitProcess;

class UnitsParent : public QObject {
    Q_OBJECT
public:
    // stepArguments: what each child gets after its options (the steps, or --script FILE).
    UnitsParent(const RunOptions &options, const QList<UnitEntry> &units,
                const QStringList &stepArguments);
    ~UnitsParent() override;

    // With --log: opens the log and writes this run's first line to it. False (error says
    // why) when the log cannot be opened or takes no line: a usage error, before any start.
    bool OpenLog(QString &error);

    // Runs every unit to its end; the exit status: 3 over 5 over 1 over 0, or 128+N after signal N.
    int Run();

    // What a child's exit says of its unit, as the unit's line names it.
    static QString Result(int status);
    // The worst of the units' statuses: 3 over 5 (busy) over 1 over 4 (every step passed, the
    // log is incomplete) over 0; any other (a usage error, a signal, a crash: the unit's run did
    // not end as runs end) counts as 3.
    static int Worst(const QList<int> &statuses);

private:
    struct Child {
        UnitEntry unit;
        UnitProcess *process = nullptr;
        QByteArray out, err; // an unfinished line of each
        int status = -1;     // -1: still running
    };
    void start(Child &child);
    void takeOutput(Child &child, bool final);
    void takeErrors(Child &child, bool final);
    void line(const Child &child, const QByteArray &text);
    void finished(Child &child, int status);
    void forward(int signal);
    void signalChildren(int signal);            // each child still running
    QString reportOf(const Child &child) const; // where a child writes its reports (no extension)
    // Writes the reports that gather the children's; false when one cannot be written.
    bool writeReports();

    const RunOptions &options;
    QStringList stepArguments;
    QList<Child> children;
    RunOutput out;
    RunEvents events{out};
    int running = 0;
    int caught = 0; // the first signal forwarded, if any
    QEventLoop *waiting = nullptr;
    std::vector<std::unique_ptr<ReportSink>> reportSinks = ReportSinks(options);
    QTemporaryDir reports; // the children's reports, joined at the end
    QDateTime started;
};
