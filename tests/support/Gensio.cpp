#include "Gensio.h"

#include "Ser2Net.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

Gensio::~Gensio() {
    stop();
}

QString Gensio::url() const {
    return QStringLiteral("rfc2217://127.0.0.1:%1").arg(tcpPort);
}

bool Gensio::start(const QString &device, QString &error) {
    stop();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gensiot"));
    if (program.isEmpty()) {
        error = QStringLiteral("gensiot is not installed (scripts/test installs the Debian "
                               "package gensio-bin)");
        return false;
    }
    tcpPort = Ser2Net::FreePort();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {QStringLiteral("-a"), QStringLiteral("-i"),
                            QStringLiteral("serialdev,%1,9600e71").arg(device),
                            QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(tcpPort)});
    if (!process.waitForStarted(5000)) {
        error = QStringLiteral("gensiot did not start: %1").arg(process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!Ser2Net::Listening(tcpPort)) {
        if (process.state() != QProcess::Running || clock.elapsed() > 5000) {
            error = QStringLiteral("gensiot does not listen on 127.0.0.1:%1: %2")
                        .arg(tcpPort)
                        .arg(QString::fromLocal8Bit(process.readAll()));
            stop();
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

void Gensio::stop() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}
