#include "LineReports.h"

#include "Seam.h"

#include <QLocale>
#include <QStringList>

#include <cmath>
#include <limits>

LineReports::LineReports(QObject *parent) : QObject(parent) {
    due.setSingleShot(true);
    due.setTimerType(Qt::PreciseTimer);
    connect(&due, &QTimer::timeout, this, [this] { writeDue(false); });
}

QString LineReports::Gathered(const QString &text, qint64 repeats, double ms) {
    return QStringLiteral("%1 (\u00D7%2 in %3 s)")
        .arg(text, QLocale(QLocale::English).toString(repeats), QString::number(ms / 1000, 'f', 1));
}

void LineReports::Take(const QString &text) {
    const double now = Seam::NowMs();
    const auto known = kinds.find(text);
    if (known == kinds.end() || (known->repeats == 0 && now - known->shownAt >= GatherMs)) {
        kinds.insert(text, Kind{now, 0});
        emit Line(text);
        return;
    }
    if (known->repeats++ == 0)
        schedule();
}

void LineReports::schedule() {
    double next = std::numeric_limits<double>::max();
    for (const Kind &k : std::as_const(kinds))
        if (k.repeats > 0)
            next = qMin(next, k.shownAt + GatherMs);
    if (next == std::numeric_limits<double>::max())
        return due.stop();
    due.start(qMax(0, int(std::ceil(next - Seam::NowMs()))));
}

void LineReports::writeDue(bool all) {
    const double now = Seam::NowMs();
    QStringList lines;
    for (auto k = kinds.begin(); k != kinds.end(); ++k) {
        // A timer may fire a little early: a millisecond short of the second is due.
        if (k->repeats == 0 || (!all && now - k->shownAt < GatherMs - 1))
            continue;
        lines << Gathered(k.key(), k->repeats, now - k->shownAt);
        k->shownAt = now;
        k->repeats = 0;
    }
    if (!all)
        schedule();
    for (const QString &line : std::as_const(lines))
        emit Line(line);
}

void LineReports::Flush() {
    writeDue(true);
    Reset();
}

void LineReports::Reset() {
    due.stop();
    kinds.clear();
}
