#pragma once
// What a test reads from a program it runs as a process.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>

// Waits until the process's standard output holds text; what was read is added to out.
inline bool WaitForOutput(QProcess &p, QByteArray &out, const QByteArray &text,
                          int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!out.contains(text)) {
        if (clock.elapsed() > timeoutMs || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return true;
}
