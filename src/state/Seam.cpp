#include "Seam.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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
    const double remaining = deadlineMs - NowMs();
    if (remaining <= 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    // A precise one-shot timer at the deadline wakes the blocking call below, so a wait sleeps
    // until either the line, the window or the deadline has something to say.
    QTimer deadline;
    deadline.setTimerType(Qt::PreciseTimer);
    deadline.setSingleShot(true);
    // Whole milliseconds, rounded up: the timer never wakes the wait before its deadline.
    deadline.start(int(std::min(std::ceil(remaining), double(1 << 30))));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
