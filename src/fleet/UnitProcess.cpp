#include "UnitProcess.h"

#include "ParentDeath.h"
#include "UnitStarter.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// The one epoll set of every unit's descriptors, watched by the event loop of the thread that
// started the first unit.
class UnitProcessHub {
public:
    static UnitProcessHub &instance() {
        // Never destroyed: the event loop may outlive any one run's units.
        static UnitProcessHub *hub = new UnitProcessHub;
        return *hub;
    }
    bool add(int fd, UnitProcess *process) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        if (::epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &e) != 0)
            return false;
        owners.insert(fd, process);
        return true;
    }
    void remove(int fd) {
        ::epoll_ctl(epollFd, EPOLL_CTL_DEL, fd, nullptr);
        owners.remove(fd);
    }

private:
    // After each wake-up the units are left alone this long: what they write meanwhile is taken
    // at the next one, together. A wake-up costs the run about a tenth of what a unit spends on
    // a frame, and each unit writes a few lines a frame; their lines may come this much later.
    static constexpr int HoldOffMs = 20;

    UnitProcessHub()
        : epollFd(::epoll_create1(EPOLL_CLOEXEC)), notifier(epollFd, QSocketNotifier::Read) {
        QObject::connect(&notifier, &QSocketNotifier::activated, [this] { dispatch(); });
        holdOff.setSingleShot(true);
        holdOff.setInterval(HoldOffMs);
        QObject::connect(&holdOff, &QTimer::timeout, [this] { notifier.setEnabled(true); });
    }
    void dispatch() {
        // Everything that is ready, however many: what a hold-off leaves for later must not
        // pile up past it.
        epoll_event events[64];
        int n;
        do {
            n = ::epoll_wait(epollFd, events, 64, 0);
            // Looked up one at a time: handling one event may close another's descriptor.
            for (int i = 0; i < n; ++i)
                if (UnitProcess *process = owners.value(events[i].data.fd))
                    process->ready(events[i].data.fd);
        } while (n == 64);
        notifier.setEnabled(false);
        holdOff.start();
    }
    int epollFd;
    QSocketNotifier notifier;
    QTimer holdOff;
    QHash<int, UnitProcess *> owners;
};

UnitProcess::~UnitProcess() {
    forget(outFd);
    forget(errFd);
    forget(exitFd);
}

void UnitProcess::forget(int &fd) {
    if (fd < 0)
        return;
    UnitProcessHub::instance().remove(fd);
    ::close(fd);
    fd = -1;
}

void UnitProcess::start(const QString &program, const QStringList &arguments, pid_t parent,
                        int pending) {
    // Everything the child needs is made before the fork: after it, system calls only.
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments)
        storage.push_back(a.toLocal8Bit());
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        return emit failedToStart(QStringLiteral("pipe: ") + qt_error_string(code));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return emit failedToStart(QStringLiteral("pipe: ") + qt_error_string(code));
    }
    QString failure;
    if (UnitStarter::Serves()) {
        int error = 0;
        pid = UnitStarter::Start(storage, outPipe[1], errPipe[1], pending, error);
        if (pid < 0 && error != 0)
            failure = QStringLiteral("fork: ") + qt_error_string(error);
    }
    // Without a starter (or with one that is gone): kxpz-run executed afresh.
    if (pid < 0 && failure.isEmpty())
        failure = execute(storage, outPipe[1], errPipe[1], parent, pending);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    if (!failure.isEmpty()) {
        ::close(outFd);
        ::close(errFd);
        outFd = errFd = -1;
        pid = -1;
        return emit failedToStart(failure);
    }
    exitFd = int(::syscall(SYS_pidfd_open, pid, 0));
    ::fcntl(outFd, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd, F_SETFL, O_NONBLOCK);
    UnitProcessHub &hub = UnitProcessHub::instance();
    hub.add(outFd, this);
    hub.add(errFd, this);
    // Without a pidfd (Linux before 5.3) the end is learnt when both pipes have ended (see
    // ready): waiting for it here would stop every other unit, and this one too once its pipe
    // filled.
    if (exitFd >= 0 && !hub.add(exitFd, this)) {
        ::close(exitFd);
        exitFd = -1;
    }
}

QString UnitProcess::execute(std::vector<QByteArray> &storage, int out, int err, pid_t parent,
                             int pending) {
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int execPipe[2];
    if (::pipe2(execPipe, O_CLOEXEC) != 0)
        return QStringLiteral("pipe: ") + qt_error_string(errno);
    pid = ::fork();
    if (pid == 0) {
        // The pipes' own descriptors close with the exec.
        if (BecomeUnit(parent, pending, out, err))
            ::execv(argv[0], argv.data());
        const int code = errno;
        (void)!::write(execPipe[1], &code, sizeof code);
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(execPipe[1]);
    if (pid < 0) {
        ::close(execPipe[0]);
        return QStringLiteral("fork: ") + qt_error_string(forkError);
    }
    // Until the exec (or its failure) closes the child's end.
    int code = 0;
    ssize_t got;
    while ((got = ::read(execPipe[0], &code, sizeof code)) < 0 && errno == EINTR) {
    }
    ::close(execPipe[0]);
    if (got == ssize_t(sizeof code)) {
        ::waitpid(pid, nullptr, 0);
        pid = -1;
        return QStringLiteral("execve: ") + qt_error_string(code);
    }
    return {};
}

bool UnitProcess::drain(int &fd, QByteArray &into) {
    bool got = false;
    while (fd >= 0) {
        char buf[16384];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, n);
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            forget(fd);
        break;
    }
    return got;
}

void UnitProcess::ready(int fd) {
    if (fd == outFd) {
        if (drain(outFd, out))
            emit readyReadStandardOutput();
    } else if (fd == errFd) {
        if (drain(errFd, err))
            emit readyReadStandardError();
    } else if (fd == exitFd) {
        reap();
        return;
    }
    if (exitFd < 0 && outFd < 0 && errFd < 0)
        reap();
}

void UnitProcess::reap() {
    int status = 0;
    pid_t ended;
    while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    forget(exitFd);
    // Its output ends with it: every byte is taken before its end is told.
    drain(outFd, out);
    drain(errFd, err);
    forget(outFd);
    forget(errFd);
    const bool crashed = ended != pid || !WIFEXITED(status);
    emit finished(crashed ? -1 : WEXITSTATUS(status), crashed);
}

QByteArray UnitProcess::readAllStandardOutput() {
    return std::exchange(out, QByteArray());
}

QByteArray UnitProcess::readAllStandardError() {
    return std::exchange(err, QByteArray());
}
