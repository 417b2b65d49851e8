#pragma once
// kxpz-run --tap: between a controller's port and a unit's, every byte read on one side is
// written to the other at once, unchanged (read what waits, write it, then look at it). Each
// direction is shown as the monitor shows it (SD: what the controller sent, RD: what the unit
// sent), its frames decoded, and the exchange judged (TapJudge). The passive form only reads
// two ports that each carry one direction of the line, and sends nothing.

#include "Engine.h"
#include "MSComm.h"
#include "RunEvents.h"
#include "RunOptions.h"
#include "RunOutput.h"
#include "RunSignals.h"
#include "Script.h"
#include "Seam.h"
#include "TapFrames.h"
#include "TapJudge.h"
#include "TapReport.h"
#include "TapViolations.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

class QEventLoop;

class Tap : public QObject, public Seam::CoreHooks {
    Q_OBJECT
public:
    Tap(const RunOptions &options, RunOutput &output);
    ~Tap() override;

    // Opens both ports, runs the steps (listen and pause only; none: until interrupted),
    // closes the ports; returns the exit status: 0 no violation, 1 violations, 3 a port could
    // not be opened or went away, 128+N ended by signal N (SIGINT, SIGTERM, SIGHUP), with the
    // exchanges decided, Close and the Summary written all the same.
    int Run(const QList<Step> &steps);

    // Seam: a box (the codec's trap) becomes an output line; a beep is nothing.
    void MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) override;
    void Beep() override {}

    // How long display and decoding wait on a quiet direction: a text ends after the quiet
    // time that ends a reception, a frame without its end after the answer time.
    static constexpr double QuietMs = Engine::StartCharWait;
    static constexpr double FrameQuietMs = 1000;
    // The most bytes one traffic line shows, as the monitor bounds a reception.
    static constexpr qsizetype MaxShown = Engine::MaxReception;
    // The most bytes that may wait to be written to one side. A side that takes bytes slower
    // than the other sends them for this long cannot be tapped without losing some: the run
    // ends with the side named, rather than hold the line's bytes without bound.
    static constexpr qint64 MaxPending = 1 << 20;

private:
    struct Side {
        explicit Side(TapSide s) : side(s) {}
        TapSide side;
        QString device;
        MSComm comm;
        TapFrameReader reader;
        QByteArray shown; // read, not yet shown as a traffic line
        QDateTime shownSince;
        double shownLastMs = 0;
        qint64 bytes = 0;
        qint64 frames = 0;
    };

    bool open(Side &side);
    bool busy = false; // the open that failed found its side held by another program
    void received(Side &from, bool direct);
    void take(Side &from, const QList<TapItem> &items);
    void flushShown(Side &side);
    void tick();
    void arm();
    void lost(Side &side, const QString &description);
    void frameEvent(const Side &from, const TapItem &item);
    void waitFor(qint64 ms);
    void interrupt(int signal);
    int endRun(int status);
    void closePorts();
    void summary(int status, double ranMs);
    Side &other(const Side &side) { return &side == &controller ? unit : controller; }

    const RunOptions &options;
    RunSignals signalsIn;
    RunOutput &out;
    RunEvents events{out};
    Seam::Hooks *previousHooks;
    const bool passive;
    Side controller{TapSide::Controller};
    Side unit{TapSide::Unit};
    TapViolations violations;
    TapReport verdicts{events, violations};
    TapJudge judge{verdicts};
    QTimer ticker;
    QEventLoop *running = nullptr;
    int endStatus = 0; // set: the run ends with it (3 a port lost, 128+N a signal)
    int stepsRun = 0;
    const Step *current = nullptr;
    double startMs = 0;
};
