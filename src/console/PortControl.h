#pragma once
// Port control: the settings chosen from the "&Comm" menu, opening and closing the port, and the
// port status line, message line and port menu items that follow the port's state.

#include "SerialService.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>

class QAction;
class QLabel;

// An indexed group of check-marked menu items sharing one click handler (index 0 first).
using MenuGroup = QList<QAction *>;

// The window's controls that port control writes.
struct PortView {
    QLabel *labCommStatus = nullptr;
    QLabel *labMessage = nullptr;
    QAction *menPortOpen = nullptr; // the "Port &Open" submenu's action
    QAction *menPortClose = nullptr;
    MenuGroup menCommNo;
    MenuGroup menBaudrateValue;
    MenuGroup menBitlengthValue;
    MenuGroup menParityValue;
    MenuGroup menStopbitValue;
    MenuGroup menBCClengthValue;
};

class PortControl {
public:
    PortControl(SerialService &comm, PortView view);

    // The last step of start-up: the default check marks, "Port &Close" disabled.
    void StartUp();

    void CheckMenu(const MenuGroup &group, qint16 highestIndex, qint16 index);
    void OpenPort();
    void ClosePort();

    void menCommNo_Click(qint16 Index);
    void menBaudrateValue_Click(qint16 Index);
    void menBitlengthValue_Click(qint16 Index);
    void menParityValue_Click(qint16 Index);
    void menStopbitValue_Click(qint16 Index);
    void menBCClengthValue_Click(qint16 Index);
    void menPortClose_Click();
    void Form_Unload();

    // The service closed the port because its device went away.
    void DeviceLost(const QString &description);

    // kxpz-demo --reconnect: a port lost is opened again, with the settings in force, once its
    // device is back; the operator opening or closing a port ends the waiting.
    void SetReconnect(bool on) { reconnect = on; }
    static constexpr int ReconnectPollMs = 50;
    // Told of each such reopen: the port number and how long the port was away.
    std::function<void(qint16 port, qint64 awayMs)> Reopened;

    const PortView &View() const { return view; }

    // Told of every open that failed, with its description (the device named first), for the
    // session record.
    std::function<void(const QString &description)> OpenFailed;

private:
    void showClosed();
    void showOpened();
    void reportFailure(const QString &description);
    void tryReopen();

    SerialService &comm;
    PortView view;
    bool reconnect = false;
    QTimer retry;       // while a lost port waits for its device
    QElapsedTimer away; // since the loss
};
