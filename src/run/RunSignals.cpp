#include "RunSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
int pipeEnds[2] = {-1, -1};
constexpr int Ending[] = {SIGINT, SIGTERM, SIGHUP};
// Caught as the ending ones are, but it asks for a progress line and ends nothing.
constexpr int Asking[] = {SIGUSR1};
volatile sig_atomic_t arrived = 0;        // a byte waits in the pipe
const char *volatile endAtOnce = nullptr; // see EndAtOnce

void onSignal(int signal) {
    // Only what is safe in a handler: a write or two, errno kept.
    const int saved = errno;
    // Before there is a run, a question about its progress has no answer: it is let go.
    if (const char *during = endAtOnce; during && signal == SIGUSR1) {
        errno = saved;
        return;
    } else if (during) {
        const char *name = signal == SIGINT    ? "kxpz-run: SIGINT "
                           : signal == SIGTERM ? "kxpz-run: SIGTERM "
                                               : "kxpz-run: SIGHUP ";
        const auto put = [](const char *text) {
            size_t length = 0;
            while (text[length])
                ++length;
            [[maybe_unused]] const ssize_t n = ::write(2, text, length);
        };
        put(name);
        put(during);
        put("\n");
        ::_exit(128 + signal);
    }
    arrived = 1;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}
} // namespace

void RunSignals::CatchFirst() {
    std::signal(SIGPIPE, SIG_IGN);
    // A log past the file size limit (ulimit -f) fails its write (EFBIG) and is reported as
    // incomplete; the run goes on to its verdict.
    std::signal(SIGXFSZ, SIG_IGN);
    if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : Ending)
        ::sigaction(signal, &action, nullptr);
    for (const int signal : Asking)
        ::sigaction(signal, &action, nullptr);
    // A run over many units starts its children with these signals blocked (see HoldEnding),
    // so one that came in the child's first milliseconds waits for the handlers above; it is
    // taken now, and ends the run by its one end path.
    sigset_t ending = EndingSet();
    ::pthread_sigmask(SIG_UNBLOCK, &ending, nullptr);
}

void RunSignals::Release(bool ignore) {
    struct sigaction action = {};
    action.sa_handler = ignore ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : Ending)
        ::sigaction(signal, &action, nullptr);
    for (const int signal : Asking)
        ::sigaction(signal, &action, nullptr);
    for (int &end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
    arrived = 0;
}

RunSignals::RunSignals(QObject *parent) : QObject(parent) {
    CatchFirst();
    if (pipeEnds[0] < 0)
        return;
    notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &RunSignals::drain);
}

void RunSignals::Poll() {
    if (arrived)
        drain();
}

RunSignals::EndAtOnce::EndAtOnce(const char *during) {
    endAtOnce = during;
    // One that came before this is taken now, the same way.
    char byte = 0;
    while (arrived && ::read(pipeEnds[0], &byte, 1) == 1)
        onSignal(static_cast<unsigned char>(byte));
}

RunSignals::EndAtOnce::~EndAtOnce() {
    endAtOnce = nullptr;
}

sigset_t RunSignals::EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : Ending)
        sigaddset(&set, signal);
    for (const int signal : Asking)
        sigaddset(&set, signal);
    return set;
}

RunSignals::HoldEnding::HoldEnding() {
    const sigset_t ending = EndingSet();
    ::pthread_sigmask(SIG_BLOCK, &ending, &previous);
}

RunSignals::HoldEnding::~HoldEnding() {
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

RunSignals::~RunSignals() {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : Ending)
        ::sigaction(signal, &action, nullptr);
    for (const int signal : Asking)
        ::sigaction(signal, &action, nullptr);
}

void RunSignals::drain() {
    arrived = 0;
    char byte = 0;
    int first = 0;
    bool asked = false;
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        const int signal = static_cast<unsigned char>(byte);
        if (signal == SIGUSR1)
            asked = true; // several that came at once get one line
        else if (first == 0)
            first = signal;
    }
    // The progress line first: a run that ends now still says where it stood.
    if (asked)
        emit ProgressAsked();
    if (first != 0)
        emit Received(first);
}

QString RunSignals::Name(int signal) {
    switch (signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    case SIGUSR1:
        return QStringLiteral("SIGUSR1");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}
