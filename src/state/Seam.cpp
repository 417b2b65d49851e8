#include "Seam.h"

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
    const double remaining = deadlineMs - NowMs();
    if (remaining <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A precise one-shot timer wakes the blocking call below, so a wait sleeps until either the
    // line, the window or the deadline has something to say. Qt's timers count whole
    // milliseconds: rounding the deadline up would end a wait up to 1 ms late, rounding it down
    // up to 1 ms early. The timer takes the whole milliseconds, and the fraction left when it
    // fires is slept here, a few hundred microseconds at most: the wait ends at its deadline,
    // never before it, without spinning.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    bool fired = false;
    QObject::connect(&deadline, &QTimer::timeout, [&fired] { fired = true; });
    deadline.start(int(std::min(std::floor(remaining), double(1 << 30))));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!fired)
        return; // an event came first: the caller looks at it before waiting on
    // Under a millisecond by the timer's own rounding; bounded all the same.
    const double rest = std::min(deadlineMs - NowMs(), 1.0);
    if (rest <= 0)
        return;
    const auto restNs = long(std::ceil(rest * 1e6));
    timespec pause{restNs / 1000000000L, restNs % 1000000000L};
    while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
    // What arrived during that last fraction is handled before the caller looks again.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
