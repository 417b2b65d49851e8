#pragma once
// Small helpers shared by the benches: a microsecond steady clock, process CPU time, resident
// memory, order statistics, and the rows of the one results table that scripts/bench prints.
// Every bench writes its table rows to stdout and everything else to stderr.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace bench {

// CLOCK_MONOTONIC, the clock Qt's QElapsedTimer and std::chrono::steady_clock use on Linux, so
// times taken on any thread or in a forked child compare directly.
inline double nowUs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// CPU time of this process, every thread, user and system.
inline double processCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

inline long residentBytes() {
    long size = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

struct Stats {
    double median = 0, p99 = 0, max = 0, min = 0;
    int n = 0;
};

// Nearest-rank percentiles.
inline Stats stats(std::vector<double> v) {
    Stats s;
    s.n = int(v.size());
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const auto rank = [&](double p) {
        const size_t k = size_t(std::ceil(p * double(v.size())));
        return v[std::clamp<size_t>(k, 1, v.size()) - 1];
    };
    s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    s.p99 = rank(0.99);
    s.max = v.back();
    s.min = v.front();
    return s;
}

inline QString num(double v, int decimals = 1) {
    return QString::number(v, 'f', decimals);
}

// One row of the results table: area, measure, figure, goal, whether it is met.
inline void row(const QString &area, const QString &measure, const QString &figure,
                const QString &goal = QStringLiteral("-"),
                const QString &met = QStringLiteral("-")) {
    std::printf("| %s | %s | %s | %s | %s |\n", qPrintable(area), qPrintable(measure),
                qPrintable(figure), qPrintable(goal), qPrintable(met));
    std::fflush(stdout);
}

inline QString yesNo(bool ok) {
    return ok ? QStringLiteral("yes") : QStringLiteral("**no**");
}

// The unit's data frames as kxpz-run's text output shows them: each frame received ("RD:02 41"),
// each ACK sent, and each refusal (a NAK or DLE sent, a block check error shown).
struct FrameAnswers {
    long frames = 0, acks = 0, refused = 0;
    void add(const QByteArray &out) {
        frames += out.count(" RD:02 41");
        acks += out.count(" SD:06\n");
        refused += out.count(" SD:15\n") + out.count(" SD:10\n") + out.count("<BCC Error>");
    }
};

// The row that says every frame was answered: each ACKed, none refused, each ACK heard by its
// unit (heard: the units' own count) and every runner ended well.
inline void answeredRow(const QString &area, const QString &measure, const FrameAnswers &a,
                        long heard, int failedExits) {
    row(area, measure,
        QStringLiteral("%1 of %2 ACKed, %3 refused, %4 ACKs heard by the units")
            .arg(a.acks)
            .arg(a.frames)
            .arg(a.refused)
            .arg(heard),
        QStringLiteral("every frame answered"),
        yesNo(a.frames > 0 && a.frames == a.acks && a.acks == heard && a.refused == 0 &&
              failedExits == 0));
}

} // namespace bench
