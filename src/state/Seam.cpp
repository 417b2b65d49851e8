#include "Seam.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>

namespace Seam {

namespace {
CoreHooks builtIn;
Hooks *installed = &builtIn;

QElapsedTimer &steadyClock() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock;
}
} // namespace

void CoreHooks::MsgBox(const QString &prompt, const QString &title, Icon) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(prompt));
}

void CoreHooks::Beep() {}

void CoreHooks::DoEvents(double deadlineMs) {
    if (deadlineMs < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The kernel lets a sleep run up to 50 us past its end (the thread's timer slack) to group
    // wake-ups; these waits time the line, so each thread that waits asks for 1 ns.
    static thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    Q_UNUSED(precise);
    // Waking from a sleep takes the system 50 to 150 us, which would end the wait that late:
    // the last stretch before the deadline is not slept but spent taking the events as they
    // come (a few hundred microseconds of a core at the end of a wait).
    const double sleepUntil = deadlineMs - SpinMs;
    const double remaining = sleepUntil - NowMs();
    if (remaining > 0) {
        // A precise one-shot timer wakes the blocking call below, so a wait sleeps until either
        // the line, the window or the deadline has something to say. Qt's timers count whole
        // milliseconds: the timer takes the whole milliseconds, the fraction left when it fires
        // is slept here, under a millisecond.
        QTimer deadline;
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.setSingleShot(true);
        bool fired = false;
        QObject::connect(&deadline, &QTimer::timeout, [&fired] { fired = true; });
        deadline.start(int(std::min(std::floor(remaining), double(1 << 30))));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (!fired)
            return; // an event came first: the caller looks at it before waiting on
        const double rest = std::min(sleepUntil - NowMs(), 1.0);
        if (rest > 0) {
            const auto restNs = long(std::ceil(rest * 1e6));
            timespec pause{restNs / 1000000000L, restNs % 1000000000L};
            while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
            }
        }
    }
    // The last stretch: the first event handled ends the wait, else the deadline does; the
    // wait never ends before its deadline without an event.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    do {
        if (dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    } while (NowMs() < deadlineMs);
}

double CoreHooks::NowMs() {
    return double(steadyClock().nsecsElapsed()) / 1e6;
}

void CoreHooks::EndProgram() {
    std::fflush(nullptr);
    std::_Exit(0);
}

Hooks *Install(Hooks *hooks) {
    Hooks *previous = installed;
    installed = hooks ? hooks : &builtIn;
    return previous;
}

Hooks &Current() {
    return *installed;
}

} // namespace Seam
