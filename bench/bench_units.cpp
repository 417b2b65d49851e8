// Many units from one host: N kxpz-sim, each swiping every 200 ms (at the random phase that is
// its default), served either by one kxpz-run with N --port options (a child per unit) or by N
// separate kxpz-run processes, for the same time. Figures per size and way:
//  - every frame answered: each data frame in kxpz-run's output ACKed, none refused, and each
//    ACK heard by the unit;
//  - the ACK's delay as the unit sees it: from its log's stamp of the frame (taken before the
//    write) to that of the ACK (taken at the read), median and p99, beside the 80-85 ms window
//    (kxpz-run waits 80 ms of quiet after the frame's last byte);
//  - CPU per unit: wait4's user and system time of the runners (the parent's holds its reaped
//    children), over the wall time, per unit;
//  - memory per unit: the proportional set size (Pss of /proc/PID/smaps_rollup) of every
//    runner process, read halfway through, summed, per unit. RSS would count the shared Qt
//    libraries whole in every process.
// Usage: bench_units BINDIR [--sizes 32,128,256] [--seconds S]

#include "BenchUtil.h"
#include "Processes.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

using namespace bench;

namespace {

// Pss of a process in kB, 0 if it is gone.
long pssKb(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression pss(QStringLiteral("^Pss:\\s+(\\d+) kB"),
                                        QRegularExpression::MultilineOption);
    return pss.match(QString::fromLatin1(f.readAll())).captured(1).toLong();
}

// The processes whose parent is pid.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> found;
    const QStringList tasks =
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        const QByteArray list =
            readFile(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(task));
        for (const QByteArray &child : list.simplified().split(' '))
            if (!child.isEmpty())
                found.push_back(pid_t(child.toInt()));
    }
    return found;
}

double msOfDay(const QByteArray &line) {
    const QTime t =
        QTime::fromString(QString::fromLatin1(line.left(12)), QStringLiteral("HH:mm:ss.zzz"));
    return t.isValid() ? t.msecsSinceStartOfDay() : -1;
}

void measure(const QString &run, const QString &sim, int count, int seconds, bool oneRun) {
    QTemporaryDir dir;
    std::vector<pid_t> sims, runs;
    for (int i = 0; i < count; ++i)
        sims.push_back(spawn(
            sim, {"--link", dir.filePath(QStringLiteral("unit%1").arg(i)), "--swipe-every", "0.2"},
            dir.filePath(QStringLiteral("sim%1").arg(i))));
    QStringList ports;
    for (int i = 0; i < count; ++i) {
        const QString link = dir.filePath(QStringLiteral("unit%1").arg(i));
        for (int wait = 0; wait < 1000 && !QFileInfo(link).isSymLink(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ports << "--port" << link;
    }
    const QString listen = QStringLiteral("listen %1s").arg(seconds);
    const double start = nowUs();
    if (oneRun) {
        runs.push_back(spawn(run, ports + QStringList{listen}, dir.filePath("run")));
    } else {
        for (int i = 0; i < count; ++i)
            runs.push_back(spawn(run, {ports.at(2 * i), ports.at(2 * i + 1), listen},
                                 dir.filePath(QStringLiteral("run%1").arg(i))));
    }
    // Halfway: every runner's proportional share of memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
    long pss = 0;
    int processes = 0;
    for (pid_t pid : runs) {
        pss += pssKb(pid);
        ++processes;
        if (oneRun)
            for (pid_t child : childrenOf(pid)) {
                pss += pssKb(child);
                ++processes;
            }
    }
    double cpu = 0;
    int failedExits = 0;
    for (pid_t pid : runs) {
        const Ended e = reap(pid);
        cpu += e.cpuS;
        failedExits += e.status != 0;
    }
    const double wallS = (nowUs() - start) / 1e6;
    for (pid_t pid : sims)
        ::kill(pid, SIGTERM);
    for (pid_t pid : sims)
        reap(pid);

    FrameAnswers answers;
    long heard = 0;
    if (oneRun)
        answers.add(readFile(dir.filePath("run")));
    for (int i = 0; i < count && !oneRun; ++i)
        answers.add(readFile(dir.filePath(QStringLiteral("run%1").arg(i))));
    std::vector<double> delays;
    for (int i = 0; i < count; ++i) {
        const QByteArray log = readFile(dir.filePath(QStringLiteral("sim%1").arg(i)));
        heard += log.count(" recv 06");
        double sentAt = -1;
        for (const QByteArray &line : log.split('\n')) {
            if (line.contains(" send 02 41 ") && line.contains("card data, send"))
                sentAt = msOfDay(line);
            else if (line.contains(" recv 06  ACK: swipe acknowledged") && sentAt >= 0) {
                double d = msOfDay(line) - sentAt;
                if (d < 0)
                    d += 24 * 3600 * 1000.0; // past midnight
                delays.push_back(d);
                sentAt = -1;
            }
        }
    }
    const Stats s = stats(delays);
    long inWindow = 0;
    for (double d : delays)
        inWindow += d >= 80 && d <= 85;
    std::fprintf(stderr,
                 "units %d %s: %ld frames, %ld ACKs, %ld refused, %ld heard, %d failed exits, "
                 "%d processes, delay median %.1f p99 %.1f max %.1f (n=%d)\n",
                 count, oneRun ? "one run" : "separate", answers.frames, answers.acks,
                 answers.refused, heard, failedExits, processes, s.median, s.p99, s.max, s.n);
    const QString way = oneRun ? QStringLiteral("one kxpz-run, %1 --port").arg(count)
                               : QStringLiteral("%1 separate kxpz-run").arg(count);
    answeredRow("units",
                QStringLiteral("%1, swipe every 200 ms each for %2 s: frames answered")
                    .arg(way)
                    .arg(seconds),
                answers, heard, failedExits);
    row("units",
        QStringLiteral("%1: ACK delay as the unit sees it, median (p99), n=%2").arg(way).arg(s.n),
        QStringLiteral("%1 ms (%2 ms), max %3 ms; %4 % within 80-85 ms")
            .arg(num(s.median, 1), num(s.p99, 1), num(s.max, 1),
                 num(s.n ? 100.0 * double(inWindow) / s.n : 0, 1)),
        QStringLiteral("p99 <= 85 ms"), yesNo(s.n > 0 && s.p99 <= 85));
    row("units", QStringLiteral("%1: CPU per unit").arg(way),
        QStringLiteral("%1 % of a core (%2 s in all over %3 s)")
            .arg(num(cpu / wallS / count * 100, 3), num(cpu, 2), num(wallS, 1)));
    row("units", QStringLiteral("%1: memory per unit (PSS, halfway)").arg(way),
        QStringLiteral("%1 MB (%2 MB in %3 processes)")
            .arg(num(double(pss) / count / 1024, 2), num(double(pss) / 1024, 1))
            .arg(processes));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_units BINDIR [--sizes 32,128,256] [--seconds S]\n");
        return 2;
    }
    const QString bin = QString::fromLocal8Bit(argv[1]);
    QList<int> sizes{32, 128, 256};
    int seconds = 60;
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--sizes")) {
            sizes.clear();
            for (const QByteArray &n : QByteArray(argv[++i]).split(','))
                sizes << n.toInt();
        } else if (!std::strcmp(argv[i], "--seconds")) {
            seconds = std::atoi(argv[++i]);
        }
    }
    // Each simulator and runner holds a few descriptors, and so does this process per child.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const QString run = QDir(bin).filePath("kxpz-run");
    const QString sim = QDir(bin).filePath("kxpz-sim");
    for (int count : sizes) {
        measure(run, sim, count, seconds, true);
        measure(run, sim, count, seconds, false);
    }
    return 0;
}
