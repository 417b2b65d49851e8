// The delay that kxpz-run --tap adds to the line: a byte written by the controller (or the
// unit) on its pseudo-terminal, to the same byte read on the other side's, with the tap
// forwarding between the two. The bytes are data frames, paced one character time apart at
// 9600 or 115200 baud (10 bits a character), so each crosses on its own. The reference is
// socat relaying between the same kind of terminals: the two hops through the kernel and a
// relay that knows nothing of the protocol.
//
// Memory under hostile input: random bytes both ways as fast as the terminals take them break
// the judge's rules thousands of times a second; the tap's resident memory over the run, and
// the digests of what crossed each way.

#include "BenchUtil.h"
#include "PtyPair.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

// The CPU time (user and system, wait4) of a whole run of the program with arguments.
double runCpuS(const QString &program, const QStringList &arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (!started || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray frames(int n) {
    QByteArray body = "AFirst data\x1fSecond data\x03";
    quint8 check = 0;
    for (char c : body)
        check ^= quint8(c);
    const QByteArray frame = '\x02' + body + char(check);
    QByteArray all;
    while (all.size() < n)
        all += frame;
    return all.left(n);
}

// Writes bytes to in, one every charUs, and reads them at out: the delay of each byte.
std::vector<double> measure(int in, int out, double charUs, const QByteArray &bytes) {
    std::vector<double> sent(size_t(bytes.size())), arrived(size_t(bytes.size()));
    std::thread writer([&] {
        const double start = bench::nowUs() + 1000;
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const double due = start + double(i) * charUs;
            for (double left; (left = due - bench::nowUs()) > 0;)
                if (left > 300)
                    std::this_thread::sleep_for(std::chrono::microseconds(qint64(left - 200)));
            sent[size_t(i)] = bench::nowUs();
            // A full line is waited for, a while; a line that takes nothing more, or fails, ends
            // the writing (the reader then reports the bytes that never crossed).
            for (;;) {
                const ssize_t wrote = ::write(in, bytes.constData() + i, 1);
                if (wrote == 1)
                    break;
                if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                    std::fprintf(stderr, "writing byte %lld: %s\n", qint64(i),
                                 std::strerror(errno));
                    return;
                }
                pollfd room{in, POLLOUT, 0};
                if (::poll(&room, 1, 3000) == 0) {
                    std::fprintf(stderr, "writing byte %lld: the line took nothing for 3 s\n",
                                 qint64(i));
                    return;
                }
            }
        }
    });
    size_t got = 0;
    while (got < arrived.size()) {
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, 3000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(out, buf, sizeof buf);
        const double now = bench::nowUs();
        for (ssize_t k = 0; k < n && got < arrived.size(); ++k)
            arrived[got++] = now;
    }
    writer.join();
    std::vector<double> delays;
    for (size_t i = 0; i < got; ++i)
        delays.push_back(arrived[i] - sent[i]);
    if (got < arrived.size())
        std::fprintf(stderr, "only %zu of %zu bytes crossed\n", got, arrived.size());
    return delays;
}

// A forwarding process on the two terminals until it is ended: the tap, or the reference.
class Between {
public:
    Between(const QString &program, const QStringList &arguments, const QByteArray &ready) {
        process.setStandardOutputFile(dir.filePath(QStringLiteral("out.txt")));
        process.setStandardErrorFile(dir.filePath(QStringLiteral("err.txt")));
        process.start(program, arguments);
        process.waitForStarted(5000);
        // Forwarding from the moment it says so (the reference says nothing: a moment).
        QFile file(
            dir.filePath(ready.isEmpty() ? QStringLiteral("err.txt") : QStringLiteral("out.txt")));
        for (int i = 0; i < 500 && !ready.isEmpty(); ++i) {
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(ready))
                return;
            file.close();
            QThread::msleep(10);
        }
        QThread::msleep(300);
    }
    ~Between() {
        process.terminate();
        process.waitForFinished(5000);
    }

private:
    QTemporaryDir dir;
    QProcess process;
};

// The delays of one forwarder in each direction, gathered over its blocks.
struct Delays {
    std::vector<double> toUnit, toController;
    void add(PtyPair &controller, PtyPair &unit, double charUs, const QByteArray &bytes) {
        for (double d : measure(controller.master(), unit.master(), charUs, bytes))
            toUnit.push_back(d);
        for (double d : measure(unit.master(), controller.master(), charUs, bytes))
            toController.push_back(d);
    }
};

// A line of /proc/PID/status ("VmRSS", "VmHWM") in bytes; -1 when it cannot be read.
long statusBytes(qint64 pid, const QByteArray &key) {
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLong() * 1024;
    return -1;
}

// Random bytes written to both masters for seconds, everything read back from both: the tap's
// memory at the start and at its peak, and whether each way's bytes crossed unchanged.
void flood(const QString &kxpzRun, double seconds) {
    PtyPair controller, unit;
    QProcess tap;
    tap.setStandardOutputFile(QProcess::nullDevice());
    tap.start(kxpzRun, {QStringLiteral("--tap"), controller.slavePath(), QStringLiteral("--port"),
                        unit.slavePath()});
    tap.waitForStarted(5000);
    QThread::msleep(500); // the ports open
    const qint64 pid = tap.processId();
    const long startRss = statusBytes(pid, "VmRSS");
    QCryptographicHash sent[2] = {QCryptographicHash(QCryptographicHash::Sha256),
                                  QCryptographicHash(QCryptographicHash::Sha256)};
    QCryptographicHash got[2] = {QCryptographicHash(QCryptographicHash::Sha256),
                                 QCryptographicHash(QCryptographicHash::Sha256)};
    qint64 sentBytes[2] = {0, 0}, gotBytes[2] = {0, 0};
    const int masters[2] = {controller.master(), unit.master()}; // [i] writes, [1-i] reads
    for (int fd : masters)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    QRandomGenerator random(50);
    QByteArray chunk(4096, Qt::Uninitialized);
    const double end = bench::nowUs() + seconds * 1e6;
    double lastByte = bench::nowUs();
    for (;;) {
        const bool writing = bench::nowUs() < end;
        if (!writing && bench::nowUs() - lastByte > 1e6)
            break; // quiet for a second after the last write: everything crossed
        pollfd p[2] = {{masters[0], short(POLLIN | (writing ? POLLOUT : 0)), 0},
                       {masters[1], short(POLLIN | (writing ? POLLOUT : 0)), 0}};
        if (::poll(p, 2, 100) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            if (writing && (p[i].revents & POLLOUT)) {
                random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
                const ssize_t n = ::write(masters[i], chunk.constData(), size_t(chunk.size()));
                if (n > 0) {
                    sent[i].addData(QByteArrayView(chunk.constData(), n));
                    sentBytes[i] += n;
                }
            }
            if (p[i].revents & POLLIN) {
                char buf[65536];
                const ssize_t n = ::read(masters[i], buf, sizeof buf);
                if (n > 0) {
                    got[1 - i].addData(QByteArrayView(buf, n)); // what the other side sent
                    gotBytes[1 - i] += n;
                    lastByte = bench::nowUs();
                }
            }
        }
    }
    const long peakRss = statusBytes(pid, "VmHWM");
    tap.terminate();
    tap.waitForFinished(60000);
    bool exact = true;
    for (int i = 0; i < 2; ++i)
        exact = exact && sentBytes[i] == gotBytes[i] && sent[i].result() == got[i].result();
    const double growthMiB = double(peakRss - startRss) / (1 << 20);
    bench::row(QStringLiteral("tap"),
               QStringLiteral("memory under random bytes both ways, %1 s").arg(seconds),
               QStringLiteral("resident %1 MiB at the start, peak %2 MiB: %3 MiB over the "
                              "start; %4 MB to the unit and %5 MB to the controller, %6")
                   .arg(bench::num(double(startRss) / (1 << 20)))
                   .arg(bench::num(double(peakRss) / (1 << 20)))
                   .arg(bench::num(growthMiB))
                   .arg(bench::num(double(sentBytes[0]) / 1e6))
                   .arg(bench::num(double(sentBytes[1]) / 1e6))
                   .arg(exact ? QStringLiteral("each way the same bytes (SHA-256)")
                              : QStringLiteral("NOT the same bytes")),
               QStringLiteral("under 64 MiB over the start; the same bytes both ways"),
               bench::yesNo(startRss > 0 && peakRss > 0 && growthMiB < 64 && exact));
}

QString us(const bench::Stats &s) {
    return QStringLiteral("median %1 µs, p99 %2 µs, max %3 µs (n=%4)")
        .arg(bench::num(s.median))
        .arg(bench::num(s.p99))
        .arg(bench::num(s.max))
        .arg(s.n);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_tap KXPZ-RUN [BYTES [FLOOD-SECONDS]]\n");
        return 2;
    }
    const QString kxpzRun = QString::fromLocal8Bit(argv[1]);
    const int n = argc > 2 ? std::atoi(argv[2]) : 3000;
    for (const int baud : {9600, 115200}) {
        const double charUs = 10e6 / baud;
        // Both forwarders run all along, on terminals of their own, and are measured in turns
        // of short blocks, so that the load of a shared machine falls on both alike.
        PtyPair socatController, socatUnit, tapController, tapUnit;
        Between socat(QStringLiteral("socat"),
                      {QStringLiteral("FILE:%1,raw,echo=0").arg(socatController.slavePath()),
                       QStringLiteral("FILE:%1,raw,echo=0").arg(socatUnit.slavePath())},
                      {});
        Between tap(kxpzRun,
                    {QStringLiteral("--tap"), tapController.slavePath(), QStringLiteral("--port"),
                     tapUnit.slavePath()},
                    "Tap : ");
        constexpr int Blocks = 10;
        const QByteArray block = frames(n / Blocks);
        Delays reference, tapped;
        for (int i = 0; i < Blocks; ++i) {
            reference.add(socatController, socatUnit, charUs, block);
            tapped.add(tapController, tapUnit, charUs, block);
        }
        for (const bool toUnit : {true, false}) {
            const bench::Stats t = bench::stats(toUnit ? tapped.toUnit : tapped.toController);
            const bench::Stats r = bench::stats(toUnit ? reference.toUnit : reference.toController);
            bench::row(
                QStringLiteral("tap"),
                QStringLiteral("byte written by the %1 -> read by the %2, %3 baud pacing")
                    .arg(toUnit ? QStringLiteral("controller") : QStringLiteral("unit"),
                         toUnit ? QStringLiteral("unit") : QStringLiteral("controller"))
                    .arg(baud),
                QStringLiteral("through kxpz-run --tap: %1; through socat: %2; the tap "
                               "adds median %3 µs, p99 %4 µs to the two hops")
                    .arg(us(t), us(r), bench::num(t.median - r.median), bench::num(t.p99 - r.p99)),
                QStringLiteral("added median and p99 < 87 µs"),
                bench::yesNo(t.n == Blocks * block.size() && t.median - r.median < 87 &&
                             t.p99 - r.p99 < 87));
        }
    }
    // Nothing arriving: the tap of listen 11s less that of listen 1s (start-up and exit
    // cancel), over the 10 s between.
    {
        PtyPair controller, unit;
        const QStringList ports{QStringLiteral("--tap"), controller.slavePath(),
                                QStringLiteral("--port"), unit.slavePath()};
        const double shortRun = runCpuS(kxpzRun, ports + QStringList{QStringLiteral("listen 1s")});
        const double longRun = runCpuS(kxpzRun, ports + QStringList{QStringLiteral("listen 11s")});
        const double share = (longRun - shortRun) / 10 * 100;
        bench::row(QStringLiteral("tap"), QStringLiteral("CPU with nothing arriving, over 10 s"),
                   QStringLiteral("%1 % of a core (whole run of listen 11s: %2 ms CPU; of "
                                  "listen 1s: %3 ms)")
                       .arg(bench::num(share, 4))
                       .arg(bench::num(longRun * 1000))
                       .arg(bench::num(shortRun * 1000)),
                   QStringLiteral("under 0.1 %"),
                   bench::yesNo(shortRun >= 0 && longRun >= 0 && share < 0.1));
    }
    flood(kxpzRun, argc > 3 ? std::atof(argv[3]) : 50);
    return 0;
}
