#pragma once
// The engine on a real pseudo-terminal with a window that notes when each monitor line is shown,
// as the benches need it. The unit's side (the master) is played by the bench itself.

#include "BenchUtil.h"
#include "Engine.h"
#include "EngineOnLine.h"
#include "PacedLine.h"
#include "PtyPair.h"
#include "Seam.h"
#include "modResorce.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <thread>

struct TimedWindow : EngineWindow {
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        if (Mode == "RD:") {
            lastRdUs = bench::nowUs();
            ++rdLines;
        } else if (Mode == "SD:" && Source == modResorce::ACK) {
            ++acks;
        }
    }
    void SetMessage(const QByteArray &caption) override { message = caption; }
    double lastRdUs = 0;
    int rdLines = 0;
    int acks = 0;
    QByteArray message;
};

struct EngineOnPty : EngineOnLine<TimedWindow> {
    // settings: the line settings; a pseudo-terminal passes bytes unchanged at any of them.
    explicit EngineOnPty(PtyPair &pty, const QByteArray &settings = "9600,n,8,1")
        : EngineOnLine(pty.slavePath(), settings) {}
};

// The intact data frame "A123" at the start-up framing (header STX, one-byte block check).
inline QByteArray intactDataFrame() {
    return QByteArray::fromHex("02413132330372");
}

namespace bench {

// Lets the event loop run, as the idle window does, until done() or timeoutMs have passed.
template <typename Done> void runEvents(int timeoutMs, Done done) {
    const double end = Seam::NowMs() + timeoutMs;
    while (!done() && Seam::NowMs() < end)
        Seam::DoEventsUntil(qMin(end, Seam::NowMs() + 5));
}

// The unit sends the intact data frame on its own, at baud, 15 to 21 ms from now (run picks
// which), while the events run. Returns the program's answer (0..255, or -1 for none) and, for
// an ACK, the ms from the frame's last byte to it in ms. Any other answer leaves the engine
// waiting for a resend; that exchange is let run out.
inline int dataFrameAnswer(int fd, int run, int baud, double &ms) {
    drain(fd);
    std::atomic<bool> done{false};
    double lastByte = 0, answeredAt = 0;
    int answer = -1;
    std::thread unit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(15 + run % 7));
        lastByte = sendPaced(fd, intactDataFrame(), baud);
        answer = readByte(fd, 3000, &answeredAt);
        done = true;
    });
    runEvents(4000, [&] { return done.load(); });
    unit.join();
    if (answer != 0x06) {
        runEvents(1500, [] { return false; });
        return answer;
    }
    ms = (answeredAt - lastByte) / 1e3;
    runEvents(20, [] { return false; });
    return answer;
}

} // namespace bench
