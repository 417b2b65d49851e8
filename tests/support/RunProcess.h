#pragma once
// kxpz-run as a process, as a test bench runs it: its exit status, its lines, and the unit on
// the other side of a pseudo-terminal (ScriptedUnit) or kxpz-sim.

#include "ProcessOutput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <fcntl.h>

// Waits up to 10 s until the process pid catches signal (its handler is in place), from its
// status.
inline bool WaitForHandler(qint64 pid, int signal) {
    QElapsedTimer clock;
    clock.start();
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    while (clock.elapsed() < 10000) {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.startsWith("SigCgt:") &&
                (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1)
                return true;
        QThread::usleep(200);
    }
    return false;
}

struct RunResult {
    int exitCode = -1;
    QByteArray out, err;
    QList<QByteArray> lines() const {
        QList<QByteArray> all = out.split('\n');
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }
    // The lines without their time stamps (the stamp is one word before the first blank).
    QList<QByteArray> texts() const {
        QList<QByteArray> all;
        for (const QByteArray &line : lines())
            all << line.mid(line.indexOf(' ') + 1);
        return all;
    }
    bool has(const QByteArray &text) const { return texts().contains(text); }
};

inline QString RunPath() {
    return QStringLiteral(KXPZ_RUN_PATH);
}

// Runs kxpz-run to its end (at most timeoutMs), with input on its standard input.
inline RunResult RunKxpz(const QStringList &arguments, const QByteArray &input = {},
                         int timeoutMs = 20000) {
    QProcess p;
    p.start(RunPath(), arguments);
    if (!p.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    RunResult r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.exitCode = -2;
    } else {
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// The test's ends of a pseudo-terminal must not leak into kxpz-run, or closing the master
// would not take the device away from it.
inline void KeepFromChildren(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}
