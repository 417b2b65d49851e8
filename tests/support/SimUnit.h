#pragma once
// kxpz-sim as the unit of a test run (KXPZ_SIM_PATH), on a pseudo-terminal link of its own.

#include <QProcess>
#include <QString>
#include <QStringList>

// kxpz-sim on a link of its own, card "123".
struct Sim {
    QProcess process;
    QString link;
    Sim(const QString &path, const QStringList &more = {}) : link(path) {
        process.start(QStringLiteral(KXPZ_SIM_PATH),
                      QStringList{"--link", link, "--card", "123"} + more);
        process.waitForStarted(5000);
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
    }
    ~Sim() {
        process.terminate();
        process.waitForFinished(5000);
    }
};
