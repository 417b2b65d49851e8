// kxpz-sim: a simulated KX/PZ unit on a pseudo-terminal, for trying kxpz-demo without
// hardware.

#include "CommandLine.h"
#include "SimOptions.h"
#include "TcpBridge.h"
#include "UnitSim.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int number) {
    const char byte = char(number);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT, SIGTERM and SIGHUP end the event loop, so that the link is removed on the way out;
// SIGUSR1 swipes the card. The handler only queues the signal's number on a pipe.
bool CatchSignals() {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1})
        ::sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// The link this run made (its device, inode and change time: an inode number is soon used
// again), so that only that one is ever removed.
struct stat madeLink {};

// A link such as a killed run leaves: to a pseudo-terminal that is gone.
bool StaleLink(const QByteArray &path) {
    char buf[512];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    static const QRegularExpression pts(QStringLiteral("^/dev/pts/\\d+$"));
    struct stat st {};
    return n > 0 && size_t(n) < sizeof buf &&
           pts.match(QString::fromLocal8Bit(buf, int(n))).hasMatch() &&
           ::stat(path.constData(), &st) != 0 && errno == ENOENT;
}

// Made without replacing anything (symlink() takes no existing name): only a link of a killed
// run to its gone terminal is taken away first; anything else at the path is kept.
bool MakeLink(const QString &link, const QString &target, QString &error) {
    const QByteArray path = QFile::encodeName(link);
    const QByteArray to = QFile::encodeName(target);
    bool made = ::symlink(to.constData(), path.constData()) == 0;
    int failure = errno;
    if (!made && failure == EEXIST && StaleLink(path) && ::unlink(path.constData()) == 0) {
        made = ::symlink(to.constData(), path.constData()) == 0;
        failure = errno;
    }
    if (!made) {
        error = failure == EEXIST ? QStringLiteral("%1 already exists").arg(link)
                                  : QStringLiteral("cannot create %1: %2")
                                        .arg(link, QString::fromLocal8Bit(strerror(failure)));
        return false;
    }
    ::lstat(path.constData(), &madeLink);
    return true;
}

// Removes the link only while it is still the one this run made, pointing at its terminal.
void RemoveLink(const QString &link, const QString &target) {
    if (link.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(link);
    struct stat st {};
    char buf[512];
    const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
    if (n > 0 && QByteArray(buf, n) == QFile::encodeName(target) &&
        ::lstat(path.constData(), &st) == 0 && st.st_ino == madeLink.st_ino &&
        st.st_dev == madeLink.st_dev && st.st_ctim.tv_sec == madeLink.st_ctim.tv_sec &&
        st.st_ctim.tv_nsec == madeLink.st_ctim.tv_nsec)
        ::unlink(path.constData());
}

void PrintLine(const QString &line) {
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const SimOptions options = ParseSimOptions(arguments);
    if (!options.error.isEmpty())
        return UsageError(QStringLiteral("kxpz-sim"), options.error);
    if (options.help) {
        std::fputs(qPrintable(SimHelp()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(VersionText(QStringLiteral("kxpz-sim"))), stdout);
        return 0;
    }

    QCoreApplication app(argc, argv);
    if (!CatchSignals()) {
        std::perror("kxpz-sim: pipe");
        return 1;
    }

    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::perror("kxpz-sim: openpty");
        return 1;
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Raw, so that no byte is changed or echoed. The slave stays open here as well: without
    // it, the master reports an error each time the program closes its port.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    const QString slavePath = QString::fromLocal8Bit(name);

    if (!options.link.isEmpty()) {
        QString error;
        if (!MakeLink(options.link, slavePath, error)) {
            std::fprintf(stderr, "kxpz-sim: %s\n", qPrintable(error));
            return 1;
        }
    }
    PrintLine(slavePath);

    UnitSim unit(options.unit, master);
    QObject::connect(&unit, &UnitSim::logLine, &PrintLine);
    unit.start();

    QSocketNotifier signalNotifier{qintptr(signalPipe[0]), QSocketNotifier::Read};
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &unit, [&] {
        char numbers[64];
        const ssize_t n = ::read(signalPipe[0], numbers, sizeof numbers);
        for (ssize_t i = 0; i < n; ++i) {
            if (numbers[i] == SIGUSR1)
                unit.swipe();
            else
                app.quit();
        }
    });

    // Enter swipes the card, from a terminal or a pipe; the end of input only stops listening.
    struct stat in {};
    const bool stdinUsable = ::isatty(0) || (::fstat(0, &in) == 0 && S_ISFIFO(in.st_mode));
    QSocketNotifier stdinNotifier{qintptr(0), QSocketNotifier::Read};
    stdinNotifier.setEnabled(stdinUsable);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, &unit, [&] {
        char buf[256];
        const ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) {
            stdinNotifier.setEnabled(false);
            return;
        }
        for (ssize_t i = 0; i < n; ++i)
            if (buf[i] == '\n')
                unit.swipe();
    });

    // Each opening of the line by a program (the device opened, seen by inotify; or a TCP
    // client) starts a new session with the unit: the NAKs of --nak are counted from it.
    unit.WatchOpens(QByteArray(name));

    // The line over TCP: the bridge plays the program's end of the terminal.
    TcpBridge bridge(slave);
    QObject::connect(&bridge, &TcpBridge::opened, &unit, &UnitSim::lineOpened);
    QObject::connect(&bridge, &TcpBridge::note, [](const QString &text) {
        PrintLine(UnitSim::LogLine({UnitEvent::Note, 0, {}, text}));
    });
    if (options.tcpPort >= 0) {
        QString error;
        if (!bridge.listen(quint16(options.tcpPort), error)) {
            std::fprintf(stderr, "kxpz-sim: %s\n", qPrintable(error));
            RemoveLink(options.link, slavePath);
            return 1;
        }
    }

    // Precise: a coarse timer may move each timeout by up to 5 % to line it up with others,
    // which keeps simulators started together swiping in lock-step. The phase spreads them.
    QTimer swipeTimer;
    swipeTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&swipeTimer, &QTimer::timeout, &unit, &UnitSim::swipe);
    if (options.swipeEvery > 0) {
        const int periodMs = int(options.swipeEvery * 1000);
        const int phaseMs = options.swipePhaseMs >= 0
                                ? options.swipePhaseMs
                                : int(QRandomGenerator::global()->bounded(periodMs));
        QTimer::singleShot(phaseMs, Qt::PreciseTimer, &unit, [&, periodMs] {
            unit.swipe();
            swipeTimer.start(periodMs);
        });
    }

    PrintLine(UnitSim::LogLine(
        {UnitEvent::Note,
         0,
         {},
         QStringLiteral("unit ready, block check mode %1%2%3")
             .arg(options.unit.bccMode)
             .arg(options.link.isEmpty() ? QString()
                                         : QStringLiteral(", link %1").arg(options.link))
             .arg(options.tcpPort < 0 ? QString()
                                      : QStringLiteral(", tcp 127.0.0.1:%1").arg(bridge.port()))}));
    const int rc = app.exec();
    RemoveLink(options.link, slavePath);
    ::close(master);
    ::close(slave);
    return rc;
}
