#pragma once
// What a line reports on its own (a framing error, a dropped carrier) as lines for the monitor
// and the record: the first report of a kind at once, its identical repeats gathered into at
// most one line a second ("Line state : framing error (×4,812 in 1.0 s)"). A server that sends
// reports as fast as it can then costs a line a second, not a line each.

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class LineReports : public QObject {
    Q_OBJECT
public:
    static constexpr int GatherMs = 1000;

    explicit LineReports(QObject *parent = nullptr);

    // One report, worded as ComPortClient words it.
    void Take(const QString &text);
    // Writes the repeats gathered so far now (the port closes), and forgets every kind.
    void Flush();
    // Forgets every kind and what was gathered, without a line (a new open).
    void Reset();

    // "TEXT (×N in S s)": N repeats of text in the S seconds since its last line.
    static QString Gathered(const QString &text, qint64 repeats, double ms);

signals:
    void Line(const QString &text);

private:
    struct Kind {
        double shownAt = 0; // when its last line was written
        qint64 repeats = 0; // reports since then, not yet written
    };
    void writeDue(bool all);
    void schedule();

    // A few dozen texts at most: each is a combination of the four line errors or the two
    // modem lines.
    QHash<QString, Kind> kinds;
    QTimer due;
};
