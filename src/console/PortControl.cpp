#include "PortControl.h"

#include "Failure.h"
#include "PortOpen.h"

#include <QAction>
#include <QLabel>

#include <utility>

using modResorce::CommSet;

PortControl::PortControl(SerialService &service, PortView controls)
    : comm(service), view(std::move(controls)) {
    retry.setInterval(ReconnectPollMs);
    QObject::connect(&retry, &QTimer::timeout, [this] { tryReopen(); });
}

void PortControl::StartUp() {
    CheckMenu(view.menBaudrateValue, 4, 3);
    CheckMenu(view.menBitlengthValue, 1, 0);
    CheckMenu(view.menParityValue, 2, 0);
    CheckMenu(view.menStopbitValue, 1, 0);
    CheckMenu(view.menBCClengthValue, 1, 0);
    view.menPortClose->setEnabled(false);
}

void PortControl::CheckMenu(const MenuGroup &group, qint16 highestIndex, qint16 index) {
    for (qint16 i = 0; i <= highestIndex; ++i)
        group.at(i)->setChecked(false);
    group.at(index)->setChecked(true);
    if (comm.PortOpen()) {
        ClosePort();
        OpenPort();
    }
}

void PortControl::reportFailure(const QString &description) {
    view.labMessage->setText(QStringLiteral("Comm port setting error : ") + description);
    ShowFailure(description);
}

void PortControl::showClosed() {
    view.labCommStatus->setText(QStringLiteral("Comm port status : closed"));
    view.menPortOpen->setEnabled(true);
    view.menPortClose->setEnabled(false);
}

void PortControl::showOpened() {
    view.labCommStatus->setText(QStringLiteral("Comm port status : opened\nComm %1 : %2")
                                    .arg(comm.CommPort())
                                    .arg(QString::fromLatin1(comm.Settings())));
    view.menPortOpen->setEnabled(false);
    view.menPortClose->setEnabled(true);
}

void PortControl::OpenPort() {
    retry.stop(); // the operator's choice now
    QString description;
    try {
        if (comm.PortOpen())
            return;
        OpenCommPort(comm, CommSet);
        showOpened();
        view.labMessage->setText(QStringLiteral("Comm port open complete"));
        return;
    } catch (const std::exception &e) {
        description = DescribeFailure(e);
    }
    if (OpenFailed)
        OpenFailed(description);
    reportFailure(description);
}

void PortControl::ClosePort() {
    retry.stop();
    QString description;
    try {
        if (!comm.PortOpen())
            return;
        comm.SetPortOpen(false);
        showClosed();
        return;
    } catch (const std::exception &e) {
        description = DescribeFailure(e);
    }
    reportFailure(description);
}

void PortControl::DeviceLost(const QString &description) {
    if (comm.PortOpen()) // already open again: the report is stale
        return;
    showClosed();
    view.labMessage->setText(QStringLiteral("Comm port setting error : ") + description);
    if (!reconnect)
        return;
    view.labMessage->setText(view.labMessage->text() +
                             QStringLiteral(" (waiting for the device to return)"));
    away.start();
    retry.start();
}

void PortControl::tryReopen() {
    if (comm.PortOpen()) {
        retry.stop();
        return;
    }
    try {
        OpenCommPort(comm, CommSet);
    } catch (const std::exception &) {
        return; // not back yet: tried again at the next tick, without a box
    }
    retry.stop();
    showOpened();
    view.labMessage->setText(QStringLiteral("Comm port reopen complete"));
    if (Reopened)
        Reopened(comm.CommPort(), away.elapsed());
}

void PortControl::menCommNo_Click(qint16 Index) {
    CommSet.PortNo = qint16(Index + 1);
    CheckMenu(view.menCommNo, 3, Index);
    OpenPort();
}

void PortControl::menBaudrateValue_Click(qint16 Index) {
    CommSet.BaudRate = qint16(1200 << Index);
    CheckMenu(view.menBaudrateValue, 4, Index);
}

void PortControl::menBitlengthValue_Click(qint16 Index) {
    CommSet.DataBits = quint8(Index + 7);
    CheckMenu(view.menBitlengthValue, 1, Index);
}

void PortControl::menParityValue_Click(qint16 Index) {
    CommSet.Parity = quint8(2 - Index);
    CheckMenu(view.menParityValue, 2, Index);
}

void PortControl::menStopbitValue_Click(qint16 Index) {
    CommSet.StopBits = Index == 0 ? 1 : 2;
    CheckMenu(view.menStopbitValue, 1, Index);
}

void PortControl::menBCClengthValue_Click(qint16 Index) {
    modResorce::BCCLength = quint8(Index + 1);
    CheckMenu(view.menBCClengthValue, 1, Index);
}

void PortControl::menPortClose_Click() {
    ClosePort();
}

void PortControl::Form_Unload() {
    ClosePort();
}
