// kxpz-run as a test bench runs it, measured from outside the process:
//  - time per Read transaction at 9600 baud: the simulated unit's model answers each Read on a
//    pseudo-terminal, its frames paced at the line's character time (a pseudo-terminal
//    delivers at once otherwise), and the request is heard only when it would have crossed the
//    line; the figure is the time from one request to the next, against the line's floor: both
//    frame times (the answer's last character heard one character time before its frame's end,
//    as the bytes go out at the start of their character times) and the 80 ms quiet time, with
//    what the unit's own side was late with its answer taken off; beside three references
//    doing the same exchange (a plain loop in C, the same loop without timer slack, and a
//    hand-written pyserial loop); the same with --format jsonl and --junit on, against that
//    floor and against the run without them, beside the transaction times that kxpz-run
//    reports itself; the five take turns in blocks, so that the machine's drift falls on all of
//    them alike;
//  - CPU of one kxpz-run in a listen step with nothing arriving;
//  - 32 kxpz-run against 32 kxpz-sim, a swipe every 200 ms for 30 s: every frame answered,
//    total CPU and peak memory per process (wait4's rusage of each process).
// Usage: bench_run BINDIR [--reads N] [--idle-s S] [--fleet N] [--fleet-s S]
//        bench_run BINDIR --against BINDIR2 [--names A,B] [--reads N] [--blocks N] [--fleet N]
//            [--fleet-s S] [--fleet-blocks N]: only the two builds with the reports on, in
//            alternating blocks (see compare)

#include "BenchUtil.h"
#include "PacedLine.h"
#include "Processes.h"
#include "PtyPair.h"
#include "UnitModel.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <vector>

using namespace bench;

namespace {

constexpr int Baud = 9600;
constexpr double CharUs = 10.0 * 1e6 / Baud; // 7 data bits, parity, start and stop: 10 bits

// The unit's side of the Read bench: the simulated unit's model answers what it hears; the
// request counts as heard one character time per byte after it arrived, and the answer goes
// out paced from that moment on an absolute schedule (a sleep in steps would hear it late).
// Records when each request's first byte arrived, and how late the unit's own side was: its
// answer's last character against the time it was due.
struct UnitSide {
    std::vector<double> requestsUs, lateUs;
};
void playUnit(int fd, std::atomic<bool> &stop, UnitSide &side) {
    // The kernel may otherwise let this thread's sleeps run 50 us over to group wake-ups.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    UnitModel unit;
    QByteArray pending;
    double firstUs = 0;
    while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        const double at = nowUs();
        if (pending.isEmpty())
            firstUs = at;
        pending.append(buf, n);
        if (pending.size() < 4 || pending.at(pending.size() - 2) != '\x03')
            continue;
        side.requestsUs.push_back(firstUs);
        // The request would still be on the line: its last character arrives this late.
        const double heardUs = firstUs + double(pending.size()) * CharUs;
        sleepUntilUs(heardUs);
        double startUs = heardUs, dueUs = heardUs;
        for (const UnitEvent &e : unit.receive(pending, qint64(heardUs / 1000)))
            if (e.kind == UnitEvent::Send) {
                dueUs = startUs + double(e.bytes.size() - 1) * CharUs;
                side.lateUs.push_back(sendPaced(fd, e.bytes, Baud, startUs) - dueUs);
                startUs = dueUs + CharUs;
            }
        pending.clear();
    }
}

// The references: a plain loop on the pseudo-terminal that writes the Read request and reads
// until the line has been quiet for 80 ms after the last byte (ppoll to the nanosecond, no event
// loop), reads times over. The kernel lets such a wait run over by a thousandth of it (80 us);
// the precise loop asks for no timer slack and waits the last half millisecond on its own, the
// least any client can do on this line: what it takes above the floor is what the simulated
// unit, the pseudo-terminal and the scheduler cost, not the client.
void referenceClient(const QString &device, int reads, bool precise) {
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const int slackBefore = ::prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    if (precise)
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    static const char request[] = {'\x02', '1', '\x03', '2'};
    for (int i = 0; i < reads; ++i) {
        if (::write(fd, request, sizeof request) != ssize_t(sizeof request))
            break;
        double lastUs = 0;
        for (;;) {
            const double waitUs = lastUs > 0 ? lastUs + 80e3 - nowUs() : 1e6;
            if (waitUs <= 0)
                break;
            const bool lastPart = !precise || waitUs <= 500 || lastUs <= 0;
            const auto ns = long((lastPart ? waitUs : waitUs - 500) * 1e3);
            const timespec limit{ns / 1000000000L, ns % 1000000000L};
            pollfd p{fd, POLLIN, 0};
            if (::ppoll(&p, 1, &limit, nullptr) <= 0) {
                if ((lastUs > 0 && lastPart) || waitUs >= 1e6)
                    break;
                continue;
            }
            char buf[256];
            if (::read(fd, buf, sizeof buf) > 0)
                lastUs = nowUs();
        }
    }
    if (slackBefore > 0)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slackBefore), 0UL, 0UL, 0UL);
    ::close(fd);
}

// A block of reads Read requests answered on a fresh line, by one of the clients: the cycles
// from one request to the next as the unit sees them, and the transaction times that kxpz-run
// itself reports (jsonl outcome "ms") when asked for jsonl.
struct ReadRun {
    std::vector<double> cycles, reported, unitLate;
    int status = 0;
    size_t requests = 0;
    double cpuS = 0; // the program's wait4 user and system time, start-up and exit included
    long lines = 0;  // its jsonl lines
    void add(const ReadRun &block) {
        for (const auto &[to, from] : {std::pair{&cycles, &block.cycles},
                                       {&reported, &block.reported},
                                       {&unitLate, &block.unitLate}})
            to->insert(to->end(), from->begin(), from->end());
        status = status != 0 ? status : block.status;
        requests += block.requests;
        cpuS += block.cpuS;
        lines += block.lines;
    }
};
enum class Client { Reference, Precise, PySerial, Program };

ReadRun readRun(Client client, const QString &run, int reads, const QStringList &options) {
    PtyPair pty;
    ::fcntl(pty.master(), F_SETFD, FD_CLOEXEC);
    std::atomic<bool> stop{false};
    UnitSide side;
    std::thread unit([&] { playUnit(pty.master(), stop, side); });
    QTemporaryDir dir;
    Ended ended;
    if (client == Client::Reference || client == Client::Precise) {
        referenceClient(pty.slavePath(), reads, client == Client::Precise);
        ended.status = 0;
    } else if (client == Client::PySerial) {
        ended = reap(spawn(QStringLiteral(KXPZ_BENCH_SOURCE_DIR "/pyserial_read.py"),
                           {pty.slavePath(), QString::number(reads)}, dir.filePath("out")));
    } else {
        QStringList arguments = QStringList{"--port", pty.slavePath()} + options;
        arguments.replaceInStrings(QStringLiteral("@DIR@"), dir.path());
        for (int i = 0; i < reads; ++i)
            arguments << "Read"
                      << "expect A";
        ended = reap(spawn(run, arguments, dir.filePath("out")));
    }
    stop = true;
    unit.join();
    ReadRun r;
    r.status = ended.status;
    r.cpuS = ended.cpuS;
    const std::vector<double> &requests = side.requestsUs;
    r.requests = requests.size();
    for (double us : side.lateUs)
        r.unitLate.push_back(us / 1000);
    // The floor holds for an answer sent on time: what the simulated unit's side itself was
    // late with an answer (it sleeps between characters) is taken off that answer's cycle.
    const bool oneAnswerEach = side.lateUs.size() == requests.size();
    for (size_t i = 1; i < requests.size(); ++i)
        r.cycles.push_back(
            (requests[i] - requests[i - 1] - (oneAnswerEach ? side.lateUs[i - 1] : 0)) / 1000);
    for (const QByteArray &line : readFile(dir.filePath("out")).split('\n')) {
        r.lines += line.startsWith('{');
        static const QByteArray key = "\"ms\":";
        const qsizetype at = line.indexOf(key);
        if (line.contains("\"event\":\"outcome\"") && at >= 0)
            r.reported.push_back(line.mid(at + key.size()).split(',').first().toDouble());
    }
    if (client == Client::PySerial && ended.status != 0)
        std::fprintf(stderr, "pyserial: exit %d: %s\n", ended.status,
                     readFile(dir.filePath("out")).constData());
    return r;
}

void readTiming(const QString &run, int reads) {
    QByteArray answer;
    for (const UnitEvent &e : UnitModel().receive(QByteArray::fromHex("02310332"), 0))
        if (e.kind == UnitEvent::Send)
            answer += e.bytes;
    // The request is heard when its last character has crossed the line; the answer's bytes
    // go out at the start of each character time, so its last one is in one character time
    // before the whole frame's time has passed. Then the 80 ms quiet time.
    const double floor = (4 + double(answer.size()) - 1) * CharUs / 1000 + 80;
    // The five clients take turns, a block of reads each, several times over: what the machine
    // does meanwhile (its load drifts over minutes) falls on all of them alike.
    const int blocks = std::max(1, std::min(5, reads / 20));
    const int perBlock = std::max(2, reads / blocks);
    const QStringList reportOptions = {"--format", "jsonl", "--junit", "@DIR@/report.xml"};
    ReadRun reference, precise, pyserial, plain, reports;
    for (int b = 0; b < blocks; ++b) {
        reference.add(readRun(Client::Reference, run, perBlock, {}));
        precise.add(readRun(Client::Precise, run, perBlock, {}));
        pyserial.add(readRun(Client::PySerial, run, perBlock, {}));
        plain.add(readRun(Client::Program, run, perBlock, {}));
        reports.add(readRun(Client::Program, run, perBlock, reportOptions));
    }
    const int cycles = blocks * (perBlock - 1);
    std::fprintf(stderr, "reads: %d blocks of %d; exit %d, %zu requests, answer %lld bytes\n",
                 blocks, perBlock, plain.status, plain.requests, qlonglong(answer.size()));
    const Stats f = stats(reference.cycles), best = stats(precise.cycles),
                py = stats(pyserial.cycles), s = stats(plain.cycles), r = stats(reports.cycles),
                reported = stats(reports.reported);
    const auto late = [](const ReadRun &run) { return num(stats(run.unitLate).median, 3); };
    const auto referenceFigure = [&](const Stats &k, const ReadRun &run) {
        return QStringLiteral("%1 ms (%2 ms); the simulated unit's last character %3 ms (median) "
                              "after it was due")
            .arg(num(k.median - floor, 2), num(k.p99 - floor, 2), late(run));
    };
    row("kxpz-run",
        QStringLiteral("reference: a plain client loop on the same line (write, ppoll until 80 ms "
                       "quiet, no event loop): above the line's floor, median (p99), n=%1")
            .arg(f.n),
        referenceFigure(f, reference));
    row("kxpz-run",
        QStringLiteral("reference: the precise loop (the plain loop without timer slack, the "
                       "last 0.5 ms waited on its own; the least any client can do here): above "
                       "the line's floor, median (p99), n=%1")
            .arg(best.n),
        referenceFigure(best, precise));
    row("kxpz-run",
        QStringLiteral("reference: a hand-written pyserial loop (Debian's python3-serial; write, "
                       "read until 80 ms quiet): above the line's floor, median (p99), n=%1")
            .arg(py.n),
        pyserial.status == 0 && py.n == cycles
            ? referenceFigure(py, pyserial)
            : QStringLiteral("not measured: the loop ended with status %1 (python3-serial "
                             "missing?)")
                  .arg(pyserial.status));
    // Each of kxpz-run's figures against the three references of the same run.
    const auto against = [&](const Stats &k) {
        return QStringLiteral("%1 ms above the precise loop, %2 ms above the plain loop, %3 ms "
                              "above the pyserial loop")
            .arg(num(k.median - best.median, 2), num(k.median - f.median, 2),
                 num(k.median - py.median, 2));
    };
    row("kxpz-run", QStringLiteral("Read transaction at 9600 baud, median (p99), n=%1").arg(s.n),
        QStringLiteral("%1 ms (%2 ms); %3 ms above the floor; %4; the simulated unit's last "
                       "character %5 ms (median) after it was due")
            .arg(num(s.median, 2), num(s.p99, 2), num(s.median - floor, 2), against(s),
                 late(plain)),
        QStringLiteral("within 5 ms of the line's floor %1 ms (request and answer %2 ms, the "
                       "answer's last character heard a character time before its end, + 80 ms)")
            .arg(num(floor, 2), num(floor - 80, 2)),
        yesNo(plain.status == 0 && s.n == cycles && s.median <= floor + 5));

    // The same with the reports on: jsonl on standard output and a JUnit report at the end.
    const double above = r.median - floor;
    const double cost = r.median - s.median;
    const bool reportsRan = reports.status == 0 && r.n == cycles;
    row("kxpz-run",
        QStringLiteral("Read transaction at 9600 baud with --format jsonl --junit: above the "
                       "line's floor, median (p99), n=%1")
            .arg(r.n),
        QStringLiteral("%1 ms (%2 ms); %3; %4 ms against the run without reports; kxpz-run's own "
                       "time of the transaction (jsonl ms) median %5 ms, p99 %6 ms; the simulated "
                       "unit's last character %7 ms (median) after it was due")
            .arg(num(above, 2), num(r.p99 - floor, 2), against(r), num(cost, 2),
                 num(reported.median, 2), num(reported.p99, 2), late(reports)),
        QStringLiteral("at most 0.5 ms median above the floor; the reports add no measurable "
                       "time (within 0.1 ms of the run without them)"),
        yesNo(reportsRan && above <= 0.5 && cost <= 0.1));
    // The 0.5 ms was set where a hand-written pyserial loop took 0.47 ms: on another machine
    // the same loop, measured in the same run, is the figure to hold it to.
    row("kxpz-run",
        QStringLiteral("Read transaction with --format jsonl --junit against a hand-written "
                       "pyserial loop on the same line, in the same run: above the line's floor, "
                       "median"),
        QStringLiteral("%1 ms against %2 ms (%3 ms); %4 ms above the precise loop; the reports "
                       "%5 ms")
            .arg(num(above, 2), num(py.median - floor, 2), num(r.median - py.median, 2),
                 num(r.median - best.median, 2), num(cost, 2)),
        QStringLiteral("no slower than the pyserial loop (the 0.5 ms above was 0.47 ms of such a "
                       "loop where it was set) and within 0.15 ms of the precise loop; the reports "
                       "add no measurable time"),
        yesNo(reportsRan && pyserial.status == 0 && py.n == cycles && r.median <= py.median &&
              r.median - best.median <= 0.15 && cost <= 0.1));
}

// Two builds of kxpz-run with the reports on (--format jsonl --junit), in alternating blocks of
// Read transactions on fresh lines, so that the machine's drift falls on both: the time above
// the line's floor, kxpz-run's own transaction time, and its CPU per transaction (the whole
// process's wait4 time of a block less that of a run of one Read, over the transactions between).
// Then the same two as 32 listening processes with jsonl against swiping units, in alternating
// blocks: their CPU over the jsonl lines they wrote.
void compare(const QString &run, const QString &other, const QStringList &names, int reads,
             int blocks, int count, int seconds, int fleetBlocks) {
    QByteArray answer;
    for (const UnitEvent &e : UnitModel().receive(QByteArray::fromHex("02310332"), 0))
        if (e.kind == UnitEvent::Send)
            answer += e.bytes;
    const double floor = (4 + double(answer.size()) - 1) * CharUs / 1000 + 80;
    const QStringList reportOptions = {"--format", "jsonl", "--junit", "@DIR@/report.xml"};
    const QString programs[2] = {run, other};
    ReadRun runs[2];
    std::vector<double> cpuPerRead[2], startCpu[2];
    double linesPerRead = 0;
    const int perBlock = std::max(2, reads / blocks);
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < 2; ++k) {
            // Which goes first alternates too.
            const int i = (b % 2) ? 1 - k : k;
            const ReadRun block = readRun(Client::Program, programs[i], perBlock, reportOptions);
            // A run of one Read beside it: its start-up and exit, taken off the block's CPU.
            const ReadRun one = readRun(Client::Program, programs[i], 1, reportOptions);
            cpuPerRead[i].push_back((block.cpuS - one.cpuS) * 1000 / (perBlock - 1));
            startCpu[i].push_back(one.cpuS * 1000);
            linesPerRead = double(block.lines - one.lines) / (perBlock - 1);
            runs[i].add(block);
        }
    Stats cycle[2], reported[2], cpu[2], start[2];
    for (int i = 0; i < 2; ++i) {
        cycle[i] = stats(runs[i].cycles);
        reported[i] = stats(runs[i].reported);
        cpu[i] = stats(cpuPerRead[i]);
        start[i] = stats(startCpu[i]);
        std::fprintf(stderr, "%s: exit %d, %zu requests, %ld jsonl lines, CPU %.3f s\n",
                     qPrintable(names[i]), runs[i].status, runs[i].requests, runs[i].lines,
                     runs[i].cpuS);
    }
    const int cycles = blocks * (perBlock - 1);
    const bool ran =
        runs[0].status == 0 && runs[1].status == 0 && cycle[0].n == cycles && cycle[1].n == cycles;
    row("kxpz-run",
        QStringLiteral("Read transaction at 9600 baud with --format jsonl --junit, %1 against %2 "
                       "in %3 alternating blocks: above the line's floor, median (p99), n=%4 each")
            .arg(names[0], names[1])
            .arg(blocks)
            .arg(cycle[0].n),
        QStringLiteral("%1: %2 ms (%3 ms), kxpz-run's own time median %4 ms; %5: %6 ms (%7 ms), "
                       "its own time median %8 ms; %1 %9 ms against %5")
            .arg(names[0], num(cycle[0].median - floor, 2), num(cycle[0].p99 - floor, 2),
                 num(reported[0].median, 2), names[1], num(cycle[1].median - floor, 2),
                 num(cycle[1].p99 - floor, 2), num(reported[1].median, 2),
                 num(cycle[0].median - cycle[1].median, 2)),
        QStringLiteral("at most 0.5 ms median above the floor"),
        yesNo(ran && cycle[0].median - floor <= 0.5 && cycle[1].median - floor <= 0.5));
    row("kxpz-run",
        QStringLiteral("CPU per Read transaction with --format jsonl --junit (%1 jsonl lines "
                       "each): a block of %2 less a run of one Read, median of %3 blocks; and the "
                       "run of one Read")
            .arg(num(linesPerRead, 1))
            .arg(perBlock)
            .arg(blocks),
        QStringLiteral("%1: %2 ms a transaction, %3 ms the run of one; %4: %5 ms, %6 ms; %1 %7 ms "
                       "a transaction (%8 µs a jsonl line) and %9 ms a run against %4")
            .arg(names[0], num(cpu[0].median, 3), num(start[0].median, 1), names[1],
                 num(cpu[1].median, 3), num(start[1].median, 1),
                 num(cpu[0].median - cpu[1].median, 3),
                 num((cpu[0].median - cpu[1].median) * 1000 / linesPerRead, 1),
                 num(start[0].median - start[1].median, 1)));

    // The listening processes: CPU over the lines written, per build.
    double fleetCpu[2] = {0, 0};
    long fleetLines[2] = {0, 0}, fleetHeard[2] = {0, 0};
    for (int b = 0; b < fleetBlocks; ++b)
        for (int k = 0; k < 2; ++k) {
            const int i = (b % 2) ? 1 - k : k;
            QTemporaryDir dir;
            std::vector<pid_t> sims, listeners;
            for (int u = 0; u < count; ++u)
                sims.push_back(spawn(QFileInfo(programs[i]).dir().filePath("kxpz-sim"),
                                     {"--link", dir.filePath(QStringLiteral("unit%1").arg(u)),
                                      "--swipe-every", "0.2"},
                                     dir.filePath(QStringLiteral("sim%1").arg(u))));
            for (int u = 0; u < count; ++u) {
                const QString link = dir.filePath(QStringLiteral("unit%1").arg(u));
                for (int wait = 0; wait < 500 && !QFileInfo(link).isSymLink(); ++wait)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            for (int u = 0; u < count; ++u)
                listeners.push_back(
                    spawn(programs[i],
                          {"--port", dir.filePath(QStringLiteral("unit%1").arg(u)), "--format",
                           "jsonl", QStringLiteral("listen %1s").arg(seconds)},
                          dir.filePath(QStringLiteral("run%1").arg(u))));
            for (pid_t pid : listeners)
                fleetCpu[i] += reap(pid).cpuS;
            for (pid_t pid : sims)
                ::kill(pid, SIGTERM);
            for (pid_t pid : sims)
                reap(pid);
            for (int u = 0; u < count; ++u) {
                fleetLines[i] +=
                    readFile(dir.filePath(QStringLiteral("run%1").arg(u))).count("\n{");
                fleetHeard[i] +=
                    readFile(dir.filePath(QStringLiteral("sim%1").arg(u))).count(" recv 06");
            }
        }
    const double wallS = double(fleetBlocks) * seconds;
    row("kxpz-run",
        QStringLiteral("%1 processes with --format jsonl, a swipe every 200 ms each, %2 against "
                       "%3 in %4 alternating blocks of %5 s: CPU")
            .arg(count)
            .arg(names[0], names[1])
            .arg(fleetBlocks)
            .arg(seconds),
        QStringLiteral("%1: %2 s (%3 % of a core), %4 jsonl lines, %5 ACKs heard; %6: %7 s (%8 % "
                       "of a core), %9 jsonl lines, %10 ACKs heard; %1 %11 µs a jsonl line "
                       "against %6")
            .arg(names[0], num(fleetCpu[0], 2), num(fleetCpu[0] / wallS * 100, 2))
            .arg(fleetLines[0])
            .arg(fleetHeard[0])
            .arg(names[1], num(fleetCpu[1], 2), num(fleetCpu[1] / wallS * 100, 2))
            .arg(fleetLines[1])
            .arg(fleetHeard[1])
            .arg(num((fleetCpu[0] / double(fleetLines[0]) - fleetCpu[1] / double(fleetLines[1])) *
                         1e6,
                     1)));
}

// The whole process's CPU (wait4) of a listen of 1 s and of one of 1 + seconds s: the difference
// is what the extra seconds of listening cost, start-up and exit cancelled out.
double listenCpu(const QString &run, int seconds, int &status) {
    PtyPair pty;
    ::fcntl(pty.master(), F_SETFD, FD_CLOEXEC);
    QTemporaryDir dir;
    const pid_t pid =
        spawn(run, {"--port", pty.slavePath(), QStringLiteral("listen %1s").arg(seconds)},
              dir.filePath("out"));
    const Ended ended = reap(pid);
    status = ended.status;
    return ended.cpuS;
}

void idleListen(const QString &run, int seconds) {
    int shortStatus = -1, longStatus = -1;
    const double base = listenCpu(run, 1, shortStatus);
    const double full = listenCpu(run, 1 + seconds, longStatus);
    const double percent = std::max(0.0, full - base) / seconds * 100;
    std::fprintf(stderr, "idle listen: %.4f s CPU for 1 s, %.4f s for %d s\n", base, full,
                 1 + seconds);
    row("kxpz-run",
        QStringLiteral("CPU in a listen step with nothing arriving, over %1 s").arg(seconds),
        QStringLiteral("%1 % of a core (whole run of listen %2s: %3 ms CPU; of listen 1s: %4 ms)")
            .arg(num(percent, 4))
            .arg(1 + seconds)
            .arg(num(full * 1000, 1), num(base * 1000, 1)),
        QStringLiteral("under 0.1 %"), yesNo(shortStatus == 0 && longStatus == 0 && percent < 0.1));
}

void fleet(const QString &run, const QString &sim, int count, int seconds) {
    QTemporaryDir dir;
    std::vector<pid_t> sims, runs;
    for (int i = 0; i < count; ++i)
        sims.push_back(spawn(
            sim, {"--link", dir.filePath(QStringLiteral("unit%1").arg(i)), "--swipe-every", "0.2"},
            dir.filePath(QStringLiteral("sim%1").arg(i))));
    for (int i = 0; i < count; ++i) {
        const QString link = dir.filePath(QStringLiteral("unit%1").arg(i));
        for (int wait = 0; wait < 500 && !QFileInfo(link).isSymLink(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double start = nowUs();
    for (int i = 0; i < count; ++i)
        runs.push_back(spawn(run,
                             {"--port", dir.filePath(QStringLiteral("unit%1").arg(i)),
                              QStringLiteral("listen %1s").arg(seconds)},
                             dir.filePath(QStringLiteral("run%1").arg(i))));
    double cpu = 0, maxRss = 0, sumRss = 0;
    int failedExits = 0;
    for (pid_t pid : runs) {
        const Ended e = reap(pid);
        cpu += e.cpuS;
        maxRss = std::max(maxRss, double(e.maxRssKb));
        sumRss += double(e.maxRssKb);
        failedExits += e.status != 0;
    }
    const double wallS = (nowUs() - start) / 1e6;
    for (pid_t pid : sims)
        ::kill(pid, SIGTERM);
    for (pid_t pid : sims)
        reap(pid);
    // Each data frame kxpz-run received is answered ACK, nothing is refused, and the unit heard
    // every one of those ACKs.
    FrameAnswers answers;
    long heard = 0;
    for (int i = 0; i < count; ++i) {
        answers.add(readFile(dir.filePath(QStringLiteral("run%1").arg(i))));
        heard += readFile(dir.filePath(QStringLiteral("sim%1").arg(i))).count(" recv 06");
    }
    std::fprintf(stderr,
                 "fleet: %ld frames, %ld ACKs, %ld refused, %ld ACKs heard, %d failed exits\n",
                 answers.frames, answers.acks, answers.refused, heard, failedExits);
    answeredRow("kxpz-run",
                QStringLiteral("%1 processes, a swipe every 200 ms each for %2 s: frames answered")
                    .arg(count)
                    .arg(seconds),
                answers, heard, failedExits);
    row("kxpz-run",
        QStringLiteral("%1 processes: total CPU over %2 s").arg(count).arg(num(wallS, 1)),
        QStringLiteral("%1 s (%2 % of a core)").arg(num(cpu, 2), num(cpu / wallS * 100, 1)));
    row("kxpz-run", QStringLiteral("%1 processes: peak resident memory per process").arg(count),
        QStringLiteral("%1 MB mean, %2 MB max")
            .arg(num(sumRss / count / 1024, 1), num(maxRss / 1024, 1)));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_run BINDIR [--reads N] [--idle-s S] [--fleet N] "
                             "[--fleet-s S] [--against BINDIR2 [--names A,B] [--blocks N] "
                             "[--fleet-blocks N]]\n");
        return 2;
    }
    const QString bin = QString::fromLocal8Bit(argv[1]);
    int reads = 100, idleS = 10, count = 32, fleetS = 30, blocks = 10, fleetBlocks = 4;
    QString against;
    QStringList names = {QStringLiteral("this build"), QStringLiteral("the other")};
    for (int i = 2; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--reads"))
            reads = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--idle-s"))
            idleS = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--fleet"))
            count = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--fleet-s"))
            fleetS = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--against"))
            against = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--names"))
            names = QString::fromLocal8Bit(argv[++i]).split(',');
        else if (!std::strcmp(argv[i], "--blocks"))
            blocks = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--fleet-blocks"))
            fleetBlocks = std::max(1, std::atoi(argv[++i]));
    }
    const QString run = QDir(bin).filePath("kxpz-run");
    if (!against.isEmpty()) {
        if (names.size() != 2)
            names = QStringList{QStringLiteral("this build"), QStringLiteral("the other")};
        compare(run, QDir(against).filePath("kxpz-run"), names, reads, blocks, count, fleetS,
                fleetBlocks);
        return 0;
    }
    readTiming(run, reads);
    idleListen(run, idleS);
    fleet(run, QDir(bin).filePath("kxpz-sim"), count, fleetS);
    return 0;
}
