#include "NetRig.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

NetRig::NetRig(PortKind how, UnitConfig config) : kind(how) {
    if (kind == PortKind::SimTcp) {
        QStringList args{QStringLiteral("--tcp"), QStringLiteral("0")};
        if (config.nakFirst)
            args << QStringLiteral("--nak") << QString::number(config.nakFirst);
        if (config.corruptEvery)
            args << QStringLiteral("--corrupt-every") << QString::number(config.corruptEvery);
        if (config.silent)
            args << QStringLiteral("--silent");
        if (config.splitMs)
            args << QStringLiteral("--split-ms") << QString::number(config.splitMs);
        QObject::connect(&sim, &QProcess::readyReadStandardOutput, &context, [this] {
            while (sim.canReadLine())
                unitLog << QString::fromLocal8Bit(sim.readLine()).trimmed();
        });
        sim.start(QStringLiteral(KXPZ_SIM_PATH), args);
        static const QRegularExpression ready(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)"));
        QRegularExpressionMatch m;
        for (int i = 0; i < 500 && !(m = ready.match(unitLog.join('\n'))).hasMatch(); ++i)
            QTest::qWait(10);
        if (!m.hasMatch()) {
            error = QStringLiteral("kxpz-sim --tcp did not come up: ") + unitLog.join('\n');
            return;
        }
        device = QStringLiteral("tcp://127.0.0.1:") + m.captured(1);
    } else {
        unit = std::make_unique<UnitSimThread>(config, pty.master());
        QObject::connect(
            unit->sim(), &UnitSim::logLine, &context,
            [this](const QString &line) { unitLog << line; }, Qt::QueuedConnection);
        if (kind == PortKind::Local) {
            device = pty.slavePath();
        } else if (kind == PortKind::GensioRfc2217) {
            if (!gensio.start(pty.slavePath(), error))
                return;
            device = gensio.url();
        } else {
            const Ser2Net::Mode mode =
                kind == PortKind::Ser2NetRaw ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217;
            if (!server.start(mode, pty.slavePath(), 0, error))
                return;
            device = server.url();
        }
    }
    window = std::make_unique<frmMain>(QMap<qint16, QString>{{1, device}});
    window->show();
}

NetRig::~NetRig() {
    window.reset();
    server.stop();
    gensio.stop();
    if (sim.state() != QProcess::NotRunning) {
        sim.terminate();
        sim.waitForFinished(3000);
    }
}

void NetRig::open() {
    window->menCommNo.at(0)->trigger();
    window->cmdClearMonitor->click();
}

void NetRig::send(int row, const QString &writeData) {
    window->txtWriteData->setPlainText(writeData);
    window->lisCommands->setCurrentRow(row);
    window->cmdSendCommand->click();
}

void NetRig::swipe() {
    if (unit)
        unit->swipe();
    else
        sim.write("\n");
}

QStringList NetRig::lines() const {
    return window->txtMonitor->toPlainText().split('\n').mid(1);
}

QString NetRig::message() const {
    return window->labMessage->text();
}

QString NetRig::status() const {
    return window->labCommStatus->text();
}

QStringList NetRig::heard() const {
    static const QRegularExpression recv(QStringLiteral("^\\S+ recv ([0-9A-F ]+?)(  .*)?$"));
    QStringList out;
    for (const QString &line : unitLog) {
        const QRegularExpressionMatch m = recv.match(line);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}
