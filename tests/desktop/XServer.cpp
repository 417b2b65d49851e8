#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

namespace {
// Waits until done() holds or timeoutMs passes; the caller's event loop runs meanwhile when
// there is one (a window in this process must go on answering the server).
template <typename Done> bool spinUntil(Done &&done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (QCoreApplication::instance())
            QTest::qWait(10);
        else
            QThread::msleep(10);
    }
    return true;
}

int field(const QByteArray &text, const char *label) {
    const QRegularExpression re(QRegularExpression::escape(QLatin1String(label)) +
                                QStringLiteral("\\s*(-?\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(text));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}
} // namespace

XServer::XServer(QSize screen, const QString &windowManager) : size(screen) {
    for (const char *tool : {"Xvfb", "xdotool", "xwininfo", "xprop"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) {
            error = QStringLiteral("%1 is not installed (scripts/test installs it)").arg(tool);
            return;
        }
    }
    xvfb = std::make_unique<QProcess>();
    xvfb->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd: the server picks a free display and writes its number once it is ready.
    xvfb->start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (xvfb->waitForStarted(5000)) {
        while (!xvfb->canReadLine() && xvfb->waitForReadyRead(10000)) {
        }
    }
    if (!xvfb->canReadLine()) {
        error = QStringLiteral("Xvfb did not start: ") +
                QString::fromLocal8Bit(xvfb->readAllStandardError());
        return;
    }
    name = QLatin1Char(':') + QString::fromLatin1(xvfb->readLine().trimmed());
    if (windowManager.isEmpty())
        return;
    if (QStandardPaths::findExecutable(windowManager).isEmpty()) {
        error = QStringLiteral("%1 is not installed (scripts/test installs it)").arg(windowManager);
        return;
    }
    wm = std::make_unique<QProcess>();
    wm->setProcessEnvironment(environment());
    wm->setStandardOutputFile(QProcess::nullDevice());
    wm->setStandardErrorFile(QProcess::nullDevice());
    wm->start(windowManager, {});
    // The manager is ready once it announces itself on the root window.
    if (!wm->waitForStarted(5000) ||
        !spinUntil(
            [&] {
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains("window id");
            },
            10000))
        error = QStringLiteral("%1 did not start on %2").arg(windowManager, name);
}

XServer::~XServer() {
    for (QProcess *p : {wm.get(), xvfb.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
}

QProcessEnvironment XServer::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

QByteArray XServer::run(const QString &tool, const QStringList &arguments, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(tool, arguments);
    const bool ended =
        p.waitForStarted(5000) &&
        (QCoreApplication::instance()
             ? spinUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)
             : p.waitForFinished(timeoutMs));
    if (!ended) {
        p.kill();
        p.waitForFinished(1000);
        return QByteArray();
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    const QByteArray out = p.readAllStandardOutput();
    return out.isNull() ? QByteArray("") : out;
}

quint64 XServer::findWindow(const QString &title, qint64 pid) const {
    QStringList arguments{QStringLiteral("search"), QStringLiteral("--sync"),
                          QStringLiteral("--onlyvisible")};
    if (pid > 0)
        arguments << QStringLiteral("--pid") << QString::number(pid);
    arguments << QStringLiteral("--name") << title;
    const QByteArray out = run(QStringLiteral("xdotool"), arguments, 10000);
    return out.split('\n').first().trimmed().toULongLong();
}

QRect XServer::clientGeometry(quint64 window) const {
    const QByteArray info =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    return QRect(field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"),
                 field(info, "Width:"), field(info, "Height:"));
}

QRect XServer::frameGeometry(quint64 window) const {
    // The manager's frame, as it announces it: left, right, top, bottom.
    const QByteArray extents =
        run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(window), QStringLiteral("_NET_FRAME_EXTENTS")});
    int left = 0, right = 0, top = 0, bottom = 0;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
            .match(QString::fromLatin1(extents));
    if (m.hasMatch()) {
        left = m.captured(1).toInt();
        right = m.captured(2).toInt();
        top = m.captured(3).toInt();
        bottom = m.captured(4).toInt();
    }
    return clientGeometry(window).adjusted(-left, -top, right, bottom);
}
