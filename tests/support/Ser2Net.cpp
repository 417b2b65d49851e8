#include "Ser2Net.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

Ser2Net::~Ser2Net() {
    stop();
}

quint16 Ser2Net::FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool Ser2Net::Listening(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local =
        QByteArray("0100007F:") + QByteArray::number(port, 16).rightJustified(4, '0').toUpper();
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() > 3 && f.at(1) == local && f.at(3) == "0A")
            return true;
    }
    return false;
}

QString Ser2Net::url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(mode == Mode::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
        .arg(tcpPort);
}

bool Ser2Net::start(Mode how, const QString &device, quint16 port, QString &error,
                    const QStringList &options) {
    stop();
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                    QStringLiteral("/sbin"), QStringLiteral("/bin")});
    if (program.isEmpty()) {
        error = QStringLiteral("ser2net is not installed (scripts/test installs the Debian "
                               "package ser2net)");
        return false;
    }
    mode = how;
    tcpPort = port ? port : FreePort();
    const QString config = dir.filePath(QStringLiteral("ser2net.yaml"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write %1").arg(config);
        return false;
    }
    // Loopback only; otherwise ser2net's defaults, as a user would have them.
    file.write(QStringLiteral("connection: &unit\n"
                              "  accepter: %1tcp,127.0.0.1,%2\n"
                              "  connector: serialdev,%3,9600e71,local\n")
                   .arg(how == Mode::Rfc2217 ? QStringLiteral("telnet(rfc2217),") : QString())
                   .arg(tcpPort)
                   .arg(device)
                   .toUtf8());
    if (!options.isEmpty())
        file.write("  options:\n");
    for (const QString &option : options)
        file.write("    " + option.toUtf8() + '\n');
    file.close();
    return StartListening(process, program,
                          {QStringLiteral("-n"), QStringLiteral("-u"), QStringLiteral("-c"), config,
                           QStringLiteral("-P"), dir.filePath(QStringLiteral("ser2net.pid"))},
                          tcpPort, error);
}

bool Ser2Net::StartListening(QProcess &process, const QString &program,
                             const QStringList &arguments, quint16 port, QString &error) {
    const QString name = QFileInfo(program).fileName();
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        error = QStringLiteral("%1 did not start: %2").arg(name, process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!Listening(port)) {
        if (process.state() != QProcess::Running || clock.elapsed() > 5000) {
            error = QStringLiteral("%1 does not listen on 127.0.0.1:%2: %3")
                        .arg(name)
                        .arg(port)
                        .arg(QString::fromLocal8Bit(process.readAll()));
            Stop(process);
            return false;
        }
        QThread::msleep(10);
    }
    return true;
}

void Ser2Net::kill() {
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished(5000);
}

void Ser2Net::stop() {
    Stop(process);
}

void Ser2Net::Stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}
