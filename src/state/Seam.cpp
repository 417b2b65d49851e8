#include "Seam.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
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
// turn). Each stays watched from its first wait on: a notifier that comes and goes with every
// wait makes glib wake its own loop twice more (it signals its poll on each change), and a
// unit that listens waits twice a frame. Closed when the thread ends.
namespace {
class Alarms {
public:
    ~Alarms() { clear(); }
    // The descriptor of the current depth, armed for the deadline; -1 if none could be made.
    int armed(qint64 deadlineNs) {
        // The notifiers belong to the event loop they were made in; a new one needs new ones.
        if (loop != QAbstractEventDispatcher::instance()) {
            clear();
            loop = QAbstractEventDispatcher::instance();
        }
        while (alarms.size() <= depth) {
            const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (fd < 0)
                return -1;
            auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read);
            // The expiry is taken when it is handled: a descriptor left readable would end
            // every later wait at once. Handling it is what ends the wait under way.
            QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
                quint64 expired = 0;
                (void)!::read(fd, &expired, sizeof expired);
            });
            alarms.push_back({fd, notifier});
        }
        itimerspec at{};
        at.it_value.tv_sec = time_t(deadlineNs / 1000000000);
        at.it_value.tv_nsec = long(deadlineNs % 1000000000);
        // Arming anew also clears an expiry of an earlier wait that nobody took.
        if (::timerfd_settime(alarms[depth].fd, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
            return -1;
        return alarms[depth].fd;
    }
    // A wait that an event ended before its deadline leaves no alarm behind: it would wake the
    // thread later for nothing.
    static void disarm(int fd) {
        const itimerspec off{};
        ::timerfd_settime(fd, 0, &off, nullptr);
    }
    size_t depth = 0;

private:
    void clear() {
        for (const Alarm &alarm : alarms) {
            delete alarm.notifier;
            ::close(alarm.fd);
        }
        alarms.clear();
    }
    struct Alarm {
        int fd;
        QSocketNotifier *notifier;
    };
    std::vector<Alarm> alarms;
    QPointer<QAbstractEventDispatcher> loop;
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
    ++alarms.depth;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    --alarms.depth;
    if (monotonicNs() < deadlineNs)
        Alarms::disarm(fd);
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
