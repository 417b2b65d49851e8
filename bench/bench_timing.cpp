// Timing accuracy on a real pseudo-terminal: the answer time of ReceiveWait with nothing
// arriving, the quiet time that ends a reception (unit's last byte -> "RD:" line shown), and the
// acknowledgement of a data frame (unit's last byte -> ACK on the wire, seen by the unit).
// The unit plays from a thread of this process, writing at 9600 baud character pacing.

#include "BenchUtil.h"
#include "EngineOnPty.h"
#include "PacedLine.h"
#include "Seam.h"

#include <QCoreApplication>

#include <atomic>
#include <cstring>
#include <thread>

using namespace bench;

namespace {
constexpr int Baud = 9600;

void report(const QString &measure, const std::vector<double> &ms, double target) {
    const Stats s = stats(ms);
    double worst = 0;
    for (double v : ms)
        worst = std::max(worst, std::abs(v - target));
    std::vector<double> dev;
    for (double v : ms)
        dev.push_back(std::abs(v - target));
    const Stats d = stats(dev);
    const bool met = std::abs(s.median - target) <= 3 && d.p99 <= 10;
    row(QStringLiteral("timing"), measure,
        QStringLiteral("median %1 ms, p99 %2 ms, max %3 ms, min %4 ms (n=%5)")
            .arg(num(s.median, 2), num(s.p99, 2), num(s.max, 2), num(s.min, 2))
            .arg(s.n),
        QStringLiteral("%1 ms ±3 median, ±10 p99").arg(target), yesNo(met));
}
} // namespace

int main(int argc, char *argv[]) {
    int runs = 100, longRuns = 50;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--long-runs"))
            longRuns = std::atoi(argv[++i]);
    }
    QCoreApplication app(argc, argv);
    PtyPair pty;
    if (!pty.ok()) {
        std::fprintf(stderr, "bench_timing: no pseudo-terminal\n");
        return 1;
    }
    EngineOnPty rig(pty);
    const int fd = pty.master();
    runEvents(200, [] { return false; });

    // 1. ReceiveWait(1000) with nothing arriving.
    std::vector<double> answerTime;
    for (int i = 0; i < longRuns; ++i) {
        const double t0 = nowUs();
        rig.engine.ReceiveWait(1000);
        answerTime.push_back((nowUs() - t0) / 1e3);
    }
    report(QStringLiteral("ReceiveWait(1000), nothing arriving: elapsed"), answerTime, 1000);

    // 2. A transaction's answer: last byte of the unit -> the "RD:" line.
    std::vector<double> quiet;
    int whole = 0;
    rig.engine.SendBusy = true; // as SendProcess does: the reception is left to the wait
    for (int i = 0; i < runs; ++i) {
        drain(fd);
        std::atomic<double> lastByte{0};
        std::thread unit([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(15 + i % 7));
            lastByte = sendPaced(fd, intactDataFrame(), Baud);
        });
        const QByteArray got = rig.engine.ReceiveWait(1000);
        unit.join();
        if (got == intactDataFrame())
            ++whole;
        quiet.push_back((rig.window.lastRdUs - lastByte) / 1e3);
        runEvents(20, [] { return false; });
    }
    rig.engine.SendBusy = false;
    report(QStringLiteral("quiet time: unit's last byte -> \"RD:\" shown (7-byte frame, %1 baud)")
               .arg(Baud),
           quiet, 80);
    if (whole != runs)
        std::fprintf(stderr, "bench_timing: %d of %d receptions were not whole\n", runs - whole,
                     runs);

    // 3. A data frame sent on the unit's own: last byte -> the answer on the wire.
    std::vector<double> ack;
    int answer = -1, others = 0;
    for (int i = 0; i < runs; ++i) {
        double ms = 0;
        answer = dataFrameAnswer(fd, i, Baud, ms);
        if (answer != 0x06) {
            // Not ACK: the engine waited for a resend, and that exchange has run out.
            if (++others >= 3)
                break;
            continue;
        }
        ack.push_back(ms);
    }
    if (ack.empty()) {
        row(QStringLiteral("timing"),
            QStringLiteral("data frame: unit's last byte -> ACK on the wire"),
            QStringLiteral("no ACK: the answer was %1 (block check not in place?)")
                .arg(answer < 0 ? QStringLiteral("nothing")
                                : QStringLiteral("0x%1").arg(answer, 2, 16, QLatin1Char('0'))),
            QStringLiteral("80 ms ±3 median, ±10 p99"), QStringLiteral("n/a"));
    } else {
        report(
            QStringLiteral("data frame: unit's last byte -> ACK on the wire (%1 baud)").arg(Baud),
            ack, 80);
    }
    return 0;
}
