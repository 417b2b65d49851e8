#pragma once
// kxpz-sim as its own process, for the tests that run it (their target defines KXPZ_SIM_PATH).

#include "ChildSignal.h"
#include "ProcessOutput.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>

// Starts kxpz-sim with a link and waits for the first line, the terminal's path (empty if it
// did not start).
inline QString StartSim(QProcess &sim, const QString &link, const QStringList &more = {}) {
    sim.start(QStringLiteral(KXPZ_SIM_PATH), QStringList{"--link", link} + more);
    if (!sim.waitForStarted(5000))
        return {};
    while (!sim.canReadLine())
        if (!sim.waitForReadyRead(5000))
            return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

// kxpz-sim as its own process, with its log: the first line names its pseudo-terminal, the
// ready line (with --tcp 0) the port it chose, the recv lines what it heard on its line.
struct SimProcess {
    QProcess process;
    QString device;
    quint16 tcpPort = 0;
    QByteArray log;
    ~SimProcess() {
        process.terminate();
        process.waitForFinished(5000);
    }
    bool start(const QStringList &arguments = {}) {
        process.start(QStringLiteral(KXPZ_SIM_PATH), arguments);
        if (!process.waitForStarted(5000) || !WaitForOutput(process, log, "unit ready"))
            return false;
        device = QString::fromLocal8Bit(log.left(log.indexOf('\n')));
        static const QRegularExpression tcp(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)"));
        const QRegularExpressionMatch m = tcp.match(QString::fromLatin1(log));
        if (m.hasMatch())
            tcpPort = quint16(m.captured(1).toUInt());
        return !device.isEmpty();
    }
    // Every byte heard, all reads joined; first, up to waitMs for more of the log.
    QByteArray heard(int waitMs = 0) {
        if (waitMs > 0)
            process.waitForReadyRead(waitMs);
        log += process.readAllStandardOutput();
        QByteArray bytes;
        for (const QByteArray &line : log.split('\n')) {
            const qsizetype at = line.indexOf(" recv ");
            if (at < 0)
                continue;
            QByteArray hex = line.mid(at + 6);
            if (const qsizetype note = hex.indexOf("  "); note >= 0) // a note follows the bytes
                hex.truncate(note);
            bytes += QByteArray::fromHex(hex.replace(' ', ""));
        }
        return bytes;
    }
    // The card is swiped (the unit sends its data frame).
    bool swipe() { return SignalChild(process, SIGUSR1); }
};
