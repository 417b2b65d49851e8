#pragma once
// The engine on a real pseudo-terminal with a scripted unit on the master and a window that
// records its monitor lines ("SD:"/"RD:" plus the bytes in hex) and the message line.

#include "Engine.h"
#include "EngineStartup.h"
#include "MSComm.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ScriptedUnit.h"
#include "modResorce.h"

#include <QStringList>

struct RecordingWindow : EngineWindow {
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        lines << (Mode.isEmpty() ? QString::fromLatin1(Source)
                                 : QString::fromLatin1(Mode + Source.toHex(' ').toUpper()));
    }
    void SetMessage(const QByteArray &caption) override {
        message = caption;
        ++messages;
    }
    QStringList lines;
    QByteArray message;
    int messages = 0;
};

struct EngineRig {
    EngineRig() {
        startup::Load(engine);
        comm.SetDeviceMap({{1, pty.slavePath()}});
        QObject::connect(&comm, &MSComm::OnComm, [this] { engine.MSComm1_OnComm(); });
        open();
    }
    void open() {
        comm.SetCommPort(1);
        comm.SetSettings("9600,e,7,1");
        comm.SetRThreshold(1);
        comm.SetPortOpen(true);
    }

    RecordingSeam seam;
    PtyPair pty;
    MSComm comm;
    RecordingWindow window;
    Engine engine{comm, window};
    ScriptedUnit unit{pty.master()};
};

// Hex text of bytes, "02 31 03 32".
inline QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
inline QByteArray bytes(const char *hexText) {
    return QByteArray::fromHex(hexText);
}
