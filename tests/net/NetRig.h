#pragma once
// The real window (offscreen) with "Comm 1" on one kind of port, and the simulated unit at the
// far end: over the local pseudo-terminal, through a real ser2net raw or with RFC 2217, through
// a real gensio (gensiot) with RFC 2217, or through kxpz-sim --tcp as its own process. The unit's
// log tells what it heard on its line.

#include "Gensio.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "Ser2Net.h"
#include "UnitSim.h"
#include "frmMain.h"

#include <QProcess>

#include <memory>

enum class PortKind { Local, Ser2NetRaw, Ser2NetRfc2217, GensioRfc2217, SimTcp };

class NetRig {
public:
    explicit NetRig(PortKind kind, UnitConfig config = {});
    ~NetRig();

    // Empty when the rig stands; otherwise what is missing.
    QString error;

    // Opens "Comm 1" and clears the monitor.
    void open();
    void send(int row, const QString &writeData = QString());
    void swipe();
    // The monitor's lines since it was last cleared.
    QStringList lines() const;
    QString message() const;
    QString status() const;
    // What the unit heard on its line, one frame (hex) per read.
    QStringList heard() const;

    PortKind kind;
    QString device;
    RecordingSeam seam;
    PtyPair pty;
    Ser2Net server;
    Gensio gensio;
    std::unique_ptr<UnitSimThread> unit;
    QProcess sim;
    QStringList unitLog;
    QObject context; // receives the unit's log on this thread
    std::unique_ptr<frmMain> window;
};
