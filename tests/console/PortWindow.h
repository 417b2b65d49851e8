#pragma once
// The main window, not shown, seen as port control sees it: the two status labels and the
// window's own "&Comm" menu with its port items and settings groups, as the window wires them.

#include "frmMain.h"

#include <QLabel>
#include <QMenu>

#include <memory>

class PortWindow {
public:
    // Builds the window, whose start-up loads the defaults and runs port control's start-up.
    explicit PortWindow(const QMap<qint16, QString> &devices);

    frmMain window;
    QLabel &labCommStatus;
    QLabel &labMessage;
    QMenu *const menPortOpen;
    QAction *const menPortClose;
    const MenuGroup &menCommNo;
    const MenuGroup &menBaudrateValue;
    const MenuGroup &menBitlengthValue;
    const MenuGroup &menParityValue;
    const MenuGroup &menStopbitValue;
    const MenuGroup &menBCClengthValue;
    MSComm &MSComm1;
    std::unique_ptr<PortControl> &control;

    // The group by its name ("menBaudrateValue", ...).
    const MenuGroup &Group(const QString &name) const;
};
