#include "PortDevices.h"

#include "MSComm.h"

#include <QAction>

void ShowPortDevices(const MenuGroup &menCommNo, const MSComm &comm) {
    for (qsizetype i = 0; i < menCommNo.size(); ++i)
        menCommNo.at(i)->setStatusTip(comm.DeviceFor(qint16(i + 1)));
}
