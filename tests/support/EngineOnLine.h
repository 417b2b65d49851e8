#pragma once
// The engine on MSComm with "Comm 1" at a device (a pseudo-terminal's slave, a network port),
// given the start-up values and opened as the window opens a port, its receive event handled by
// the engine. Window is the test's or benchmark's own EngineWindow. Who plays the unit on the
// other end is up to the user.

#include "Engine.h"
#include "MSComm.h"

#include <QByteArray>
#include <QObject>
#include <QString>

template <typename Window> struct EngineOnLine {
    explicit EngineOnLine(const QString &device, const QByteArray &lineSettings = "9600,n,8,1")
        : settings(lineSettings) {
        engine.LoadStartupDefaults();
        comm.SetDeviceMap({{1, device}});
        QObject::connect(&comm, &MSComm::OnComm, [this] { engine.MSComm1_OnComm(); });
        open();
    }
    EngineOnLine(const EngineOnLine &) = delete;
    EngineOnLine &operator=(const EngineOnLine &) = delete;

    // Opens Comm 1 at the settings (again, after a test closed it).
    void open() {
        comm.SetCommPort(1);
        comm.SetSettings(settings);
        comm.SetRThreshold(1);
        comm.SetPortOpen(true);
    }

    QByteArray settings;
    MSComm comm;
    Window window;
    Engine engine{comm, window};
};
