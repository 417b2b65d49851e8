#include "frmMain.h"

#include "AppIcon.h"
#include "PortDevices.h"
#include "modResorce.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

frmMain::frmMain(const QMap<qint16, QString> &devices, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint) {
    MSComm1.SetDeviceMap(devices);
    setWindowIcon(AppIcon());
    buildControls();
    buildMenus();
    ShowPortDevices(menCommNo, MSComm1);
    menPortOpen->setToolTipsVisible(true);
    // Fixed size: the client area as laid out, plus the menu bar above it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    layout()->activate();
    Form_Load();
    connectHandlers();
}

frmMain::~frmMain() = default;

void frmMain::Form_Load() {
    AppTitle = "Lumoro KX/PZ series product demo software";
    AppVersion = "Version 0.6 Beta";
    AppDate = "03/28/2000";
    setWindowTitle(QString::fromLatin1(AppTitle));
    centreOnScreen();
    engine.LoadStartupDefaults(); // link settings, framing, waits, control characters

    PortView view;
    view.labCommStatus = labCommStatus;
    view.labMessage = labMessage;
    view.menPortOpen = menPortOpen->menuAction();
    view.menPortClose = menPortClose;
    view.menCommNo = menCommNo;
    view.menBaudrateValue = menBaudrateValue;
    view.menBitlengthValue = menBitlengthValue;
    view.menParityValue = menParityValue;
    view.menStopbitValue = menStopbitValue;
    view.menBCClengthValue = menBCClengthValue;
    portControl = std::make_unique<PortControl>(MSComm1, view);
    portControl->StartUp();
    portControl->OpenFailed = [this](const QString &description) {
        recorder.OpenFailed(description);
    };
    // A line in the monitor and the session log, after the port's Open line.
    portControl->Reopened = [this](qint16 port, qint64 awayMs) {
        recorder.LineEvent(QStringLiteral("Reconnect : %1 after %2 s")
                               .arg(MSComm1.DeviceFor(port))
                               .arg(double(awayMs) / 1000, 0, 'f', 2));
    };
}

void frmMain::centreOnScreen() {
    // The outer size of the window on the whole screen, in pixels; halves are cut.
    const QRect screenArea = screen()->geometry();
    const QSize outer = frameGeometry().size();
    move(screenArea.x() + (screenArea.width() - outer.width()) / 2,
         screenArea.y() + (screenArea.height() - outer.height()) / 2);
    centredFrame = outer;
}

void frmMain::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (shown)
        return;
    shown = true;
    // A window manager puts its frame around the window only once it is shown, and tells its
    // size later still: the window is centred again by its outer size as soon as that is known.
    // Only a change of the frame's size moves it, never a move by the operator.
    auto *frameWatch = new QTimer(this);
    frameWatch->setInterval(20);
    QElapsedTimer watching;
    watching.start();
    connect(frameWatch, &QTimer::timeout, this, [this, frameWatch, watching] {
        if (frameGeometry().size() != centredFrame)
            centreOnScreen();
        if (watching.elapsed() > 3000)
            frameWatch->deleteLater();
    });
    centreOnScreen();
    frameWatch->start();
}

void frmMain::connectHandlers() {
    using Handler = void (PortControl::*)(qint16);
    const auto connectGroup = [this](const MenuGroup &items, Handler handler) {
        for (qint16 index = 0; index < qint16(items.size()); ++index) {
            connect(items.at(index), &QAction::triggered, this,
                    [this, handler, index] { (portControl.get()->*handler)(index); });
        }
    };
    connectGroup(menCommNo, &PortControl::menCommNo_Click);
    connectGroup(menBaudrateValue, &PortControl::menBaudrateValue_Click);
    connectGroup(menBitlengthValue, &PortControl::menBitlengthValue_Click);
    connectGroup(menParityValue, &PortControl::menParityValue_Click);
    connectGroup(menStopbitValue, &PortControl::menStopbitValue_Click);
    connectGroup(menBCClengthValue, &PortControl::menBCClengthValue_Click);
    connect(menPortClose, &QAction::triggered, this, [this] { portControl->menPortClose_Click(); });
    connect(menExit, &QAction::triggered, this, &frmMain::menExit_Click);
    connect(menAboutSoftware, &QAction::triggered, this, &frmMain::menAboutSoftware_Click);

    connect(&MSComm1, &MSComm::OnComm, this, [this] { engine.MSComm1_OnComm(); });
    connect(&MSComm1, &MSComm::Opened, this,
            [this](const QString &device, const QByteArray &settings) {
                lossShown = false;
                recorder.PortOpened(device, settings);
            });
    connect(&MSComm1, &MSComm::Closed, this,
            [this](const QString &device) { recorder.PortClosed(device); });
    connect(&MSComm1, &MSComm::LineEvent, this,
            [this](const QString &text) { recorder.LineEvent(text); });
    connect(&MSComm1, &MSComm::DeviceLost, this, [this](const QString &description) {
        portControl->DeviceLost(description);
        lossShown = !MSComm1.PortOpen();
    });

    connect(cmdClearMonitor, &QPushButton::clicked, this, &frmMain::cmdClearMonitor_Click);
    // The option is already switched when this is reported, and only the newly chosen one
    // reports it.
    connect(optASCII, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optASCII_Click();
    });
    connect(optHEX, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            optHEX_Click();
    });

    connect(cmdSendCommand, &QPushButton::clicked, this, &frmMain::cmdSendCommand_Click);
    connect(lisCommands, &QListWidget::itemSelectionChanged, this, &frmMain::lisCommands_Click);
    connect(lisCommands, &QListWidget::itemDoubleClicked, this, &frmMain::lisCommands_DblClick);
    lisCommands->installEventFilter(this);
    txtParameter->installEventFilter(this);
}

void frmMain::closeEvent(QCloseEvent *event) {
    portControl->Form_Unload();
    recorder.Ended(QStringLiteral("kxpz-demo"));
    event->accept();
}
