#include "PortControl.h"

#include "Failure.h"
#include "PortOpen.h"

#include <QAction>
#include <QLabel>

#include <utility>

using modResorce::CommSet;

PortControl::PortControl(SerialService &service, PortView controls)
    : comm(service), view(std::move(controls)) {}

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

void PortControl::OpenPort() {
    QString description;
    try {
        if (comm.PortOpen())
            return;
        OpenCommPort(comm, CommSet);
        view.labCommStatus->setText(QStringLiteral("Comm port status : opened\nComm %1 : %2")
                                        .arg(comm.CommPort())
                                        .arg(QString::fromLatin1(comm.Settings())));
        view.labMessage->setText(QStringLiteral("Comm port open complete"));
        view.menPortOpen->setEnabled(false);
        view.menPortClose->setEnabled(true);
        return;
    } catch (const std::exception &e) {
        description = DescribeFailure(e);
    }
    if (OpenFailed)
        OpenFailed(description);
    reportFailure(description);
}

void PortControl::ClosePort() {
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
