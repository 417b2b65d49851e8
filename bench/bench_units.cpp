// Many units from one host: N kxpz-sim, each swiping every 200 ms (at the random phase that is
// its default), served by one kxpz-run with N --port options (a child per unit), by N separate
// kxpz-run processes, or by one of two hand-written pyserial scripts (bench/pyserial_units_*),
// for the same time, the four taking turns in blocks with fresh units each. Figures per size
// and client:
//  - every frame answered: each frame the units sent while the client listened ACKed and the
//    ACK heard by the unit, and in the client's output each data frame ACKed, none refused;
//  - the ACK's delay as the unit sees it: from its log's stamp of the frame (taken before the
//    write) to that of the ACK (taken at the read), median and p99, beside the 80-85 ms window
//    (kxpz-run waits 80 ms of quiet after the frame's last byte);
//  - CPU per unit: wait4's user and system time of the runners (the parent's holds its reaped
//    children), over the wall time, per unit;
//  - memory per unit: the proportional set size (Pss of /proc/PID/smaps_rollup) of every
//    runner process, read halfway through, summed, per unit. RSS would count the shared Qt
//    libraries whole in every process.
// Usage: bench_units BINDIR [--sizes 32,128,256,512] [--seconds S] [--blocks B]
//                    [--plot-data FILE]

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

// The clients measured side by side: kxpz-run as one run with N --port options (a child per
// unit), N separate kxpz-run, and two hand-written pyserial scripts, each one process over all
// N ports (a thread per port; one asyncio loop).
// The floor beside them: the least a process per unit can cost (floor_unit: poll(), a
// timerfd and the system calls alone), N processes.
enum class Client { OneRun, Separate, PyThreads, PyAsyncio, Floor };
constexpr Client Clients[] = {Client::OneRun, Client::Separate, Client::PyThreads,
                              Client::PyAsyncio, Client::Floor};

QString wayOf(Client client, int count) {
    switch (client) {
    case Client::OneRun:
        return QStringLiteral("one kxpz-run, %1 --port").arg(count);
    case Client::Separate:
        return QStringLiteral("%1 separate kxpz-run").arg(count);
    case Client::PyThreads:
        return QStringLiteral("pyserial, a thread per port, %1 ports").arg(count);
    case Client::PyAsyncio:
        return QStringLiteral("pyserial-asyncio, %1 ports").arg(count);
    case Client::Floor:
        return QStringLiteral("%1 floor_unit (C++, system calls alone)").arg(count);
    }
    return {};
}

QString keyOf(Client client) {
    switch (client) {
    case Client::OneRun:
        return QStringLiteral("kxpz-run_one_run");
    case Client::Separate:
        return QStringLiteral("kxpz-run_separate");
    case Client::PyThreads:
        return QStringLiteral("pyserial_threads");
    case Client::PyAsyncio:
        return QStringLiteral("pyserial_asyncio");
    case Client::Floor:
        return QStringLiteral("floor_unit");
    }
    return {};
}

// What one client did over the blocks of one size, summed.
struct Tally {
    FrameAnswers answers;
    long heard = 0, sent = 0, answered = 0, pssKb = 0;
    int failedExits = 0, processes = 0, pssSamples = 0;
    double cpuS = 0, wallS = 0;
    std::vector<double> delays;
};

// One block: count fresh kxpz-sim units, served by the client for seconds.
void block(Client client, const QString &run, const QString &sim, int count, int seconds,
           Tally &t) {
    QTemporaryDir dir;
    std::vector<pid_t> sims, runs;
    for (int i = 0; i < count; ++i)
        sims.push_back(spawn(
            sim, {"--link", dir.filePath(QStringLiteral("unit%1").arg(i)), "--swipe-every", "0.2"},
            dir.filePath(QStringLiteral("sim%1").arg(i))));
    QStringList ports, devices;
    for (int i = 0; i < count; ++i) {
        const QString link = dir.filePath(QStringLiteral("unit%1").arg(i));
        for (int wait = 0; wait < 1000 && !QFileInfo(link).isSymLink(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ports << "--port" << link;
        devices << link;
    }
    const QString listen = QStringLiteral("listen %1s").arg(seconds);
    const double start = nowUs();
    const double startMs = QTime::currentTime().msecsSinceStartOfDay();
    switch (client) {
    case Client::OneRun:
        runs.push_back(spawn(run, ports + QStringList{listen}, dir.filePath("run")));
        break;
    case Client::Separate:
        for (int i = 0; i < count; ++i)
            runs.push_back(spawn(run, {ports.at(2 * i), ports.at(2 * i + 1), listen},
                                 dir.filePath(QStringLiteral("run%1").arg(i))));
        break;
    case Client::Floor:
        for (int i = 0; i < count; ++i)
            runs.push_back(spawn(QFileInfo(run).dir().filePath("floor_unit"),
                                 {QString::number(seconds), devices.at(i)},
                                 dir.filePath(QStringLiteral("run%1").arg(i))));
        break;
    case Client::PyThreads:
    case Client::PyAsyncio:
        runs.push_back(spawn(QStringLiteral(KXPZ_BENCH_SOURCE_DIR "/pyserial_units_%1.py")
                                 .arg(client == Client::PyThreads ? "threads" : "asyncio"),
                             QStringList{QString::number(seconds)} + devices, dir.filePath("run")));
        break;
    }
    // Halfway: every runner's proportional share of memory.
    std::this_thread::sleep_for(std::chrono::milliseconds(seconds * 500));
    for (pid_t pid : runs) {
        t.pssKb += pssKb(pid);
        ++t.processes;
        for (pid_t child : childrenOf(pid)) {
            t.pssKb += pssKb(child);
            ++t.processes;
        }
    }
    ++t.pssSamples;
    for (pid_t pid : runs) {
        const Ended e = reap(pid);
        t.cpuS += e.cpuS;
        t.failedExits += e.status != 0;
    }
    const double endUs = nowUs();
    t.wallS += (endUs - start) / 1e6;
    for (pid_t pid : sims)
        ::kill(pid, SIGTERM);
    for (pid_t pid : sims)
        reap(pid);

    const bool perUnit = client == Client::Separate || client == Client::Floor;
    if (!perUnit)
        t.answers.add(readFile(dir.filePath("run")));
    for (int i = 0; i < count && perUnit; ++i)
        t.answers.add(readFile(dir.filePath(QStringLiteral("run%1").arg(i))));
    // The units' frames while every unit's client listened: from 2 s after the start (the
    // children of one run start one after another, hundreds in about a second, and pyserial
    // flushes the line when it opens it, losing what came before) to the listen's length after
    // the start, less 300 ms (a frame then still waits for its quiet time when the earliest
    // client ends).
    const double runFrom = startMs + 2000, runTo = startMs + seconds * 1000.0 - 300;
    for (int i = 0; i < count; ++i) {
        const QByteArray log = readFile(dir.filePath(QStringLiteral("sim%1").arg(i)));
        t.heard += log.count(" recv 06");
        double sentAt = -1;
        for (const QByteArray &line : log.split('\n')) {
            if (line.contains(" send 02 41 ") && line.contains("card data, send")) {
                sentAt = msOfDay(line);
                t.sent += sentAt >= runFrom && sentAt <= runTo;
            } else if (line.contains(" recv 06  ACK: swipe acknowledged") && sentAt >= 0) {
                double d = msOfDay(line) - sentAt;
                if (d < 0)
                    d += 24 * 3600 * 1000.0; // past midnight
                t.delays.push_back(d);
                t.answered += sentAt >= runFrom && sentAt <= runTo;
                sentAt = -1;
            }
        }
    }
}

// One size: the clients take turns, a block each, blocks times over, so that the machine's
// drift falls on all of them alike. Rows per client, and a line per client for the plot.
void measure(const QString &run, const QString &sim, int count, int seconds, int blocks,
             FILE *plot) {
    Tally tallies[std::size(Clients)];
    for (int b = 0; b < blocks; ++b)
        for (size_t c = 0; c < std::size(Clients); ++c)
            block(Clients[c], run, sim, count, seconds / blocks, tallies[c]);
    for (size_t c = 0; c < std::size(Clients); ++c) {
        const Client client = Clients[c];
        const Tally &t = tallies[c];
        const Stats s = stats(t.delays);
        long inWindow = 0;
        for (double d : t.delays)
            inWindow += d >= 80 && d <= 85;
        const double cpuPercent = t.wallS > 0 ? t.cpuS / t.wallS / count * 100 : 0;
        const double pssMb = double(t.pssKb) / std::max(1, t.pssSamples) / count / 1024;
        const double answered = t.sent ? 100.0 * double(t.answered) / double(t.sent) : 0;
        std::fprintf(stderr,
                     "units %d %s: %ld frames, %ld ACKs, %ld refused, %ld heard, %ld sent, %d "
                     "failed exits, %d processes, delay median %.1f p99 %.1f max %.1f (n=%d)\n",
                     count, qPrintable(keyOf(client)), t.answers.frames, t.answers.acks,
                     t.answers.refused, t.heard, t.sent, t.failedExits, t.processes, s.median,
                     s.p99, s.max, s.n);
        const QString way = wayOf(client, count);
        // Every frame the units sent while it listened is ACKed and the ACK heard: a port the
        // client could not serve shows here, not in its own output.
        const bool all = t.answers.frames > 0 && t.answers.frames == t.answers.acks &&
                         t.answers.acks == t.heard && t.answers.refused == 0 &&
                         t.failedExits == 0 && t.answered == t.sent;
        row("units",
            QStringLiteral("%1, swipe every 200 ms each, %2 x %3 s: frames answered")
                .arg(way)
                .arg(blocks)
                .arg(seconds / blocks),
            QStringLiteral("%1 of %2 sent by the units while it listened (%3 %) ACKed and the "
                           "ACK heard; in its output %4 of %5 ACKed, %6 refused")
                .arg(t.answered)
                .arg(t.sent)
                .arg(num(answered, 1))
                .arg(t.answers.acks)
                .arg(t.answers.frames)
                .arg(t.answers.refused),
            QStringLiteral("every frame answered"), yesNo(all));
        row("units",
            QStringLiteral("%1: ACK delay as the unit sees it, median (p99), n=%2")
                .arg(way)
                .arg(s.n),
            QStringLiteral("%1 ms (%2 ms), max %3 ms; %4 % within 80-85 ms")
                .arg(num(s.median, 1), num(s.p99, 1), num(s.max, 1),
                     num(s.n ? 100.0 * double(inWindow) / s.n : 0, 1)),
            client == Client::OneRun || client == Client::Separate ? QStringLiteral("p99 <= 85 ms")
                                                                   : QStringLiteral("-"),
            client == Client::OneRun || client == Client::Separate ? yesNo(s.n > 0 && s.p99 <= 85)
                                                                   : QStringLiteral("-"));
        row("units", QStringLiteral("%1: CPU per unit").arg(way),
            QStringLiteral("%1 % of a core (%2 s in all over %3 s)")
                .arg(num(cpuPercent, 3), num(t.cpuS, 2), num(t.wallS, 1)));
        row("units", QStringLiteral("%1: memory per unit (PSS, halfway)").arg(way),
            QStringLiteral("%1 MB (%2 MB in %3 processes, mean of %4 blocks)")
                .arg(num(pssMb, 2), num(pssMb * count, 1))
                .arg(t.processes / std::max(1, t.pssSamples))
                .arg(t.pssSamples));
        if (plot)
            std::fprintf(plot, "%s %d %.4f %.4f %.1f %.2f\n", qPrintable(keyOf(client)), count,
                         cpuPercent, pssMb, s.p99, answered);
    }
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_units BINDIR [--sizes 32,128,256,512] [--seconds S] "
                             "[--blocks B] [--plot-data FILE]\n");
        return 2;
    }
    const QString bin = QString::fromLocal8Bit(argv[1]);
    QList<int> sizes{32, 128, 256, 512};
    int seconds = 60, blocks = 2;
    const char *plotPath = nullptr;
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--sizes")) {
            sizes.clear();
            for (const QByteArray &n : QByteArray(argv[++i]).split(','))
                sizes << n.toInt();
        } else if (!std::strcmp(argv[i], "--seconds")) {
            seconds = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--blocks")) {
            blocks = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--plot-data")) {
            plotPath = argv[++i];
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
    FILE *plot = plotPath ? std::fopen(plotPath, "w") : nullptr;
    if (plot)
        std::fprintf(plot, "# client units cpu_percent_per_unit pss_mb_per_unit ack_p99_ms "
                           "answered_percent\n");
    for (int count : sizes)
        measure(run, sim, count, seconds, blocks, plot);
    if (plot)
        std::fclose(plot);
    return 0;
}
