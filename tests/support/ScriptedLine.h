#pragma once
// The line that most kxpz-run tests run on: a pseudo-terminal with the scripted unit on its
// master, the test playing the unit.

#include "PtyPair.h"
#include "ScriptedUnit.h"

#include <QFile>
#include <QThread>

#include <memory>

struct Line {
    Line() : unit(std::make_unique<ScriptedUnit>(pty.master())) { KeepFromChildren(pty.master()); }
    PtyPair pty;
    std::unique_ptr<ScriptedUnit> unit;
    QString device() const { return pty.slavePath(); }
    // Everything the unit received, after the line has been quiet a moment.
    QByteArray heard() {
        QThread::msleep(200);
        return unit->received();
    }
};

// A file's bytes, or "(no file)".
inline QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}
