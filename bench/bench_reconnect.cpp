// kxpz-run --reconnect: how soon a unit that comes back is taken up again. The bench is the
// unit's side: a pseudo-terminal whose master it holds, behind a link that kxpz-run opens. It
// unplugs the unit (closes the master and removes the link), waits a while that does not keep
// step with the run's polling, plugs a new terminal in under the same link, and measures from
// the link's return to the first byte of the next round's command: the reopen and the send
// after it, which follows it at once. Median and p99 against the goal of 100 ms.
// Usage: bench_reconnect KXPZ-RUN [--cycles N]

#include "BenchUtil.h"
#include "Processes.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <thread>
#include <unistd.h>

using namespace bench;

namespace {

// A new terminal's master, its slave not opened (kxpz-run opens it); -1 on failure.
int newMaster(QByteArray &slave) {
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    slave = ::ptsname(fd);
    return fd;
}

// Waits up to ms for a byte on fd and takes what is there; false when none came.
bool heard(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || !(p.revents & POLLIN))
        return false;
    char buf[256];
    return ::read(fd, buf, sizeof buf) > 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reconnect KXPZ-RUN [--cycles N]\n");
        return 2;
    }
    const QString run = QString::fromLocal8Bit(argv[1]);
    int cycles = 100;
    for (int i = 2; i + 1 < argc; i += 2)
        if (qstrcmp(argv[i], "--cycles") == 0)
            cycles = std::atoi(argv[i + 1]);
    QTemporaryDir dir;
    const QByteArray link = QFile::encodeName(dir.filePath(QStringLiteral("unit")));
    QByteArray slave;
    int master = newMaster(slave);
    if (master < 0 || ::symlink(slave.constData(), link.constData()) != 0) {
        std::fprintf(stderr, "cannot make the unit's terminal\n");
        return 1;
    }
    // Nothing answers: each round is one Read and its short answer time.
    const pid_t pid = spawn(run,
                            {"--port", QString::fromLocal8Bit(link), "--reconnect", "10s",
                             "--duration", "1h", "--answer-time", "20ms", "Read"},
                            dir.filePath(QStringLiteral("run.out")));
    std::mt19937 random(1);
    std::uniform_int_distribution<int> awayMs(50, 150);
    std::vector<double> backMs;
    int missed = 0;
    for (int i = 0; i < cycles; ++i) {
        if (!heard(master, 5000)) {
            ++missed;
            break;
        }
        ::close(master);
        ::unlink(link.constData());
        std::this_thread::sleep_for(std::chrono::milliseconds(awayMs(random)));
        master = newMaster(slave);
        if (master < 0 || ::symlink(slave.constData(), link.constData()) != 0)
            break;
        const double back = nowUs();
        if (!heard(master, 10000)) {
            ++missed;
            break;
        }
        backMs.push_back((nowUs() - back) / 1000);
    }
    if (pid > 0) {
        ::kill(pid, SIGTERM); // our own child, not yet reaped: its pid is still its own
        reap(pid);
    }
    if (master >= 0)
        ::close(master);
    const Stats s = stats(backMs);
    row(QStringLiteral("kxpz-run --reconnect"),
        QStringLiteral("unit back to the reopen (the next command's first byte), %1 returns")
            .arg(s.n),
        QStringLiteral("median %1 ms, p99 %2 ms, max %3 ms")
            .arg(num(s.median))
            .arg(num(s.p99))
            .arg(num(s.max)),
        QStringLiteral("p99 ≤ 100 ms"), yesNo(s.n == cycles && missed == 0 && s.p99 <= 100));
    return 0;
}
