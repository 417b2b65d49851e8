#pragma once
// The part of the main window that port control writes: the two status labels and the "&Comm"
// menu with its port items and settings groups, wired to PortControl as the window wires them.

#include "MSComm.h"
#include "PortControl.h"

#include <QLabel>
#include <QMenu>

#include <memory>

class PortWindow {
public:
    // Loads the start-up defaults and runs the start-up step of port control.
    explicit PortWindow(const QMap<qint16, QString> &devices);

    QLabel labCommStatus{QStringLiteral("Comm port status : closed")};
    QLabel labMessage{
        QStringLiteral("Message : Please open communication port on pull down menu.")};
    QMenu menComm{QStringLiteral("&Comm")};
    QMenu *menPortOpen = nullptr;
    QAction *menPortClose = nullptr;
    MenuGroup menCommNo;
    MenuGroup menBaudrateValue;
    MenuGroup menBitlengthValue;
    MenuGroup menParityValue;
    MenuGroup menStopbitValue;
    MenuGroup menBCClengthValue;

    MSComm MSComm1;
    std::unique_ptr<PortControl> control;

    // The group by its name ("menBaudrateValue", ...).
    const MenuGroup &Group(const QString &name) const;
};
