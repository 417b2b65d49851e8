#include "frmMain.h"

#include <QCloseEvent>

// Skeleton; the layout, menus and handlers are filled in with their tests.
frmMain::frmMain(const QMap<qint16, QString> &devices, QWidget *parent) : QMainWindow(parent) {
    MSComm1.SetDeviceMap(devices);
    buildControls();
    buildMenus();
    Form_Load();
}

frmMain::~frmMain() = default;

void frmMain::buildControls() {}
void frmMain::buildMenus() {}
void frmMain::Form_Load() {
    setWindowTitle(QStringLiteral("Lumoro KX/PZ series product demo software"));
}
void frmMain::ShowMonitor(const QByteArray &, const QByteArray &) {}
void frmMain::SetMessage(const QByteArray &) {}
void frmMain::cmdClearMonitor_Click() {}
void frmMain::optASCII_Click() {}
void frmMain::optHEX_Click() {}
void frmMain::menExit_Click() {}
void frmMain::menAboutSoftware_Click() {}
void frmMain::cmdSendCommand_Click() {}
void frmMain::lisCommands_Click() {}
void frmMain::lisCommands_DblClick() {}
void frmMain::lisCommands_KeyPress(qint16 &) {}
void frmMain::txtParameter_KeyPress(qint16 &) {}
QByteArray frmMain::GetParameter(const QByteArray &) {
    return {};
}
void frmMain::closeEvent(QCloseEvent *event) {
    event->accept();
}
