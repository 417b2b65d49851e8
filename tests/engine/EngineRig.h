#pragma once
// The engine on a real pseudo-terminal with a scripted unit on the master and a window that
// records its monitor lines ("SD:"/"RD:" plus the bytes in hex) and the message line.

#include "Engine.h"
#include "EngineOnLine.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ScriptedUnit.h"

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

// The pseudo-terminal and the seam, made before the engine's line and gone after it.
struct RigParts {
    RecordingSeam seam;
    PtyPair pty;
};

// The engine on the pseudo-terminal's slave at the start-up settings, the scripted unit on its
// master.
struct EngineRig : RigParts, EngineOnLine<RecordingWindow> {
    EngineRig() : EngineOnLine(pty.slavePath(), "9600,e,7,1") {}
    ScriptedUnit unit{pty.master()};
};

// Hex text of bytes, "02 31 03 32".
inline QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}
inline QByteArray bytes(const char *hexText) {
    return QByteArray::fromHex(hexText);
}
