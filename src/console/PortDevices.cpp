#include "PortDevices.h"

#include "MSComm.h"

#include <QAction>

void ShowPortDevices(const MenuGroup &menCommNo, const MSComm &comm) {
    for (qsizetype i = 0; i < menCommNo.size(); ++i) {
        const QString device = comm.DeviceFor(qint16(i + 1));
        menCommNo.at(i)->setStatusTip(device);
        menCommNo.at(i)->setToolTip(device); // a window without a status bar shows this one
    }
}
