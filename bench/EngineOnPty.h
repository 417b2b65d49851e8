#pragma once
// The engine on a real pseudo-terminal with a window that notes when each monitor line is shown,
// as the benches need it. The unit's side (the master) is played by the bench itself.

#include "BenchUtil.h"
#include "Engine.h"
#include "EngineOnLine.h"
#include "PtyPair.h"
#include "modResorce.h"

#include <QObject>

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
