// kxpz-demo: the test terminal for the Lumoro KX and PZ card reader/writer units.

#include "AppIcon.h"
#include "CommandLine.h"
#include "DesktopHooks.h"
#include "PortList.h"
#include "PortMap.h"
#include "SessionLog.h"
#include "Version.h"
#include "frmMain.h"

#include <QApplication>

#include <cstdio>
#include <vector>

int main(int argc, char *argv[]) {
    // The options are read before any window exists, so a bad one never opens the window.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const PortMapResult options = ParsePortArguments(arguments);
    if (!options.error.isEmpty())
        return UsageError(QStringLiteral("kxpz-demo"), options.error);
    if (options.help) {
        std::fputs(qPrintable(PortArgumentsHelp()), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(qPrintable(VersionText(QStringLiteral("kxpz-demo"))), stdout);
        return 0;
    }
    if (options.listPorts) {
        std::fputs(qPrintable(PortListText(ListPorts())), stdout);
        return 0;
    }

    // The first line proves that the log takes lines, before the session depends on it.
    Record::SessionLog log;
    if (!options.log.isEmpty() &&
        (!log.Open(options.log) ||
         !log.Write(Record::Started(QStringLiteral("kxpz-demo"), QStringLiteral(KXPZ_VERSION))))) {
        std::fprintf(stderr, "kxpz-demo: cannot write the session log %s\n",
                     qPrintable(log.Error()));
        return 2;
    }

    // The toolkit sees Qt's own options only, never a value of this program's.
    std::vector<QByteArray> qtArguments{QByteArray(argv[0])};
    for (const QString &arg : options.qtArguments)
        qtArguments.push_back(arg.toLocal8Bit());
    std::vector<char *> qtArgv;
    for (QByteArray &arg : qtArguments)
        qtArgv.push_back(arg.data());
    qtArgv.push_back(nullptr);
    int qtArgc = int(qtArguments.size());

    QApplication app(qtArgc, qtArgv.data());
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId)); // for Wayland's app id
    DesktopHooks desktop; // real boxes and beeps from here on
    Seam::Install(&desktop);
    frmMain window(options.devices);
    window.SetSessionLog(log.IsOpen() ? &log : nullptr);
    window.SetReconnect(options.reconnect);
    window.show();
    return app.exec();
}
