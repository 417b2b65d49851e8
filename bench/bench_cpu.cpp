// CPU while waiting: process CPU time per second of wall time during a silent ReceiveWait(1000)
// and during a steady stream of data frames that the unit sends on its own at 19200 baud (each
// acknowledged before the next follows). The same figures for two reference wait loops, swapped
// in through the Seam: one that polls without blocking, one that sleeps 1 ms between polls.
// The unit runs in a forked child, so its own CPU time is not counted.

#include "BenchUtil.h"
#include "EngineOnPty.h"
#include "PacedLine.h"
#include "Seam.h"

#include <QCoreApplication>
#include <QThread>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <thread>

using namespace bench;

namespace {
constexpr int Baud = 19200;

// The unit: on 'S' it sends data frames, each after the answer to the previous one (or 1.5 s
// without one), until 'Q'; 'X' ends it.
[[noreturn]] void unitProcess(int masterFd, int control) {
    for (;;) {
        char c = 0;
        if (::read(control, &c, 1) != 1 || c == 'X')
            _exit(0);
        if (c != 'S')
            continue;
        for (;;) {
            pollfd p{control, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                break;
            sendPaced(masterFd, intactDataFrame(), Baud);
            readByte(masterFd, 1500, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            drain(masterFd);
        }
    }
}

struct BusyPoll : Seam::CoreHooks {
    void DoEvents(double) override { QCoreApplication::processEvents(QEventLoop::AllEvents); }
};
struct SleepPoll : Seam::CoreHooks {
    void DoEvents(double) override {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
};

// The idle window's main loop, expressed as the same wait loop the variant uses.
void mainLoopFor(int ms) {
    const double end = Seam::NowMs() + ms;
    while (Seam::NowMs() < end)
        Seam::DoEventsUntil(end);
}

struct Share {
    double percent;
    int acks;
};
} // namespace

int main(int argc, char *argv[]) {
    int waits = 3, streamMs = 3000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--waits"))
            waits = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--stream-ms"))
            streamMs = std::atoi(argv[++i]);
    }
    PtyPair pty;
    int control[2];
    if (!pty.ok() || ::pipe(control) != 0)
        return 1;
    const pid_t unit = fork();
    if (unit == 0) {
        ::close(control[1]);
        unitProcess(pty.master(), control[0]);
    }
    ::close(control[0]);
    const auto tell = [&](char c) { (void)!::write(control[1], &c, 1); };

    QCoreApplication app(argc, argv);
    EngineOnPty rig(pty, "19200,n,8,1");
    mainLoopFor(200);

    BusyPoll busy;
    SleepPoll sleepy;
    struct Variant {
        QString name;
        Seam::Hooks *hooks;
        Share silent{0, 0}, stream{0, 0};
    } variants[] = {{QStringLiteral("program (blocking wait)"), nullptr},
                    {QStringLiteral("reference: processEvents in a loop"), &busy},
                    {QStringLiteral("reference: processEvents + 1 ms sleep"), &sleepy}};

    for (Variant &v : variants) {
        Seam::Hooks *previous = Seam::Install(v.hooks);
        double cpu0 = processCpuUs(), wall0 = nowUs();
        for (int i = 0; i < waits; ++i)
            rig.engine.ReceiveWait(1000);
        v.silent.percent = 100.0 * (processCpuUs() - cpu0) / (nowUs() - wall0);

        const int acks0 = rig.window.acks;
        tell('S');
        cpu0 = processCpuUs();
        wall0 = nowUs();
        mainLoopFor(streamMs);
        v.stream.percent = 100.0 * (processCpuUs() - cpu0) / (nowUs() - wall0);
        v.stream.acks = rig.window.acks - acks0;
        tell('Q');
        mainLoopFor(1700); // the unit's last frame is answered and the line falls quiet
        Seam::Install(previous);
    }
    tell('X');
    ::waitpid(unit, nullptr, 0);

    const Variant &program = variants[0];
    for (const Variant &v : variants) {
        const bool isProgram = &v == &program;
        const auto ratio = [&](double mine, double base) {
            return isProgram || base <= 0
                       ? QString()
                       : QStringLiteral(" (%1× the program)").arg(num(mine / base, 0));
        };
        row(QStringLiteral("cpu"), QStringLiteral("silent ReceiveWait(1000): %1").arg(v.name),
            QStringLiteral("%1% of a core").arg(num(v.silent.percent, 2)) +
                ratio(v.silent.percent, program.silent.percent),
            isProgram ? QStringLiteral("< 0.5%") : QStringLiteral("-"),
            isProgram ? yesNo(v.silent.percent < 0.5) : QStringLiteral("-"));
        row(QStringLiteral("cpu"),
            QStringLiteral("data-frame stream at %1 baud: %2").arg(Baud).arg(v.name),
            QStringLiteral("%1% of a core, %2 frames acknowledged in %3 s")
                    .arg(num(v.stream.percent, 2))
                    .arg(v.stream.acks)
                    .arg(streamMs / 1000.0) +
                ratio(v.stream.percent, program.stream.percent),
            isProgram ? QStringLiteral("< 5%") : QStringLiteral("-"),
            isProgram ? yesNo(v.stream.percent < 5) : QStringLiteral("-"));
    }
    return 0;
}
