// kxpz-demo: the test terminal for the Lumoro KX and PZ card reader/writer units.

#include "DesktopHooks.h"
#include "PortList.h"
#include "PortMap.h"
#include "frmMain.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
    // The options are read before any window exists, so a bad one never opens the window.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const PortMapResult options = ParsePortArguments(arguments);
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "kxpz-demo: %s\nTry 'kxpz-demo --help'.\n", qPrintable(options.error));
        return 2;
    }
    if (options.help) {
        std::fputs(qPrintable(PortArgumentsHelp()), stdout);
        return 0;
    }
    if (options.listPorts) {
        std::fputs(qPrintable(PortListText(ListPorts())), stdout);
        return 0;
    }

    QApplication app(argc, argv);
    DesktopHooks desktop; // real boxes and beeps from here on
    Seam::Install(&desktop);
    frmMain window(options.devices);
    window.show();
    return app.exec();
}
