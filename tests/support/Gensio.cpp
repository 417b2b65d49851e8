#include "Gensio.h"

#include "Ser2Net.h"

#include <QStandardPaths>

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
    return Ser2Net::StartListening(
        process, program,
        {QStringLiteral("-a"), QStringLiteral("-i"),
         QStringLiteral("serialdev,%1,9600e71").arg(device),
         QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1").arg(tcpPort)},
        tcpPort, error);
}

void Gensio::stop() {
    Ser2Net::Stop(process);
}
