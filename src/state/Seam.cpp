#include "Seam.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/prctl.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace Seam {

namespace {
CoreHooks builtIn;
Hooks *installed = &builtIn;

// The steady clock of the waits, CLOCK_MONOTONIC (Qt's QElapsedTimer reads the same), counted
// from the first reading so that its milliseconds keep their fraction in a double.
qint64 monotonicNs() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

qint64 clockBaseNs() {
    static const qint64 base = monotonicNs();
    return base;
}
} // namespace

void CoreHooks::MsgBox(const QString &prompt, const QString &title, Icon) {
    std::fprintf(stderr, "[%s] %s\n", qPrintable(title), qPrintable(prompt));
}

void CoreHooks::Beep() {}

// The deadline of a wait as a descriptor that the event loop watches: a timerfd armed for the
// deadline on the steady clock, to the nanosecond. Qt's timers count whole milliseconds (and
// the glib loop polls in them), so a QTimer would end a wait up to a millisecond late; the
// timerfd wakes the loop's poll at the deadline itself, without sleeping in steps or spinning.
// One per nesting depth of the waits on a thread (an event handled inside a wait may wait in
// turn), each watched by one notifier at a time; closed when the thread ends.
namespace {
class Alarms {
public:
    ~Alarms() {
        for (int fd : fds)
            ::close(fd);
    }
    // The descriptor of the current depth, armed for the deadline; -1 if none could be made.
    int armed(qint64 deadlineNs) {
        while (fds.size() <= depth) {
            const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (fd < 0)
                return -1;
            fds.push_back(fd);
        }
        itimerspec at{};
        at.it_value.tv_sec = time_t(deadlineNs / 1000000000);
        at.it_value.tv_nsec = long(deadlineNs % 1000000000);
        // Arming anew also clears an expiry of an earlier wait that nobody read.
        if (::timerfd_settime(fds[depth], TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            return -1;
        return fds[depth];
    }
    size_t depth = 0;

private:
    std::vector<int> fds;
};
} // namespace

void CoreHooks::DoEvents(double deadlineMs) {
    if (deadlineMs < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The kernel lets a sleep run up to 50 us past its end (the thread's timer slack) to group
    // wake-ups; these waits time the line, so each thread that waits asks for 1 ns.
    static thread_local const bool precise = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    Q_UNUSED(precise);
    static thread_local Alarms alarms;
    // Rounded up, so that the clock reads the deadline or later once the alarm has woken.
    const qint64 deadlineNs = clockBaseNs() + qint64(std::ceil(deadlineMs * 1e6));
    if (deadlineNs <= monotonicNs() || !QAbstractEventDispatcher::instance()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    const int fd = alarms.armed(deadlineNs);
    if (fd < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // The wait sleeps until the line, the window or the deadline has something to say; the
    // first event handled ends it (the caller looks at it before waiting on), else the alarm
    // does, at the deadline: never before it without an event.
    QSocketNotifier deadline(qintptr(fd), QSocketNotifier::Read);
    ++alarms.depth;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    --alarms.depth;
}

double CoreHooks::NowMs() {
    return double(monotonicNs() - clockBaseNs()) / 1e6;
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
