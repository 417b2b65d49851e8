#pragma once
// The main window: every control, the menus, the monitor, and the serial port service. Every
// event of the system enters here.

#include "Engine.h"
#include "EngineWindow.h"
#include "MSComm.h"
#include "PortControl.h"
#include "SessionRecorder.h"

#include <QMainWindow>
#include <QMap>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

class frmMain : public QMainWindow, public EngineWindow {
    Q_OBJECT
public:
    // devices: port number -> device, from the command line; empty for the defaults.
    explicit frmMain(const QMap<qint16, QString> &devices = {}, QWidget *parent = nullptr);
    ~frmMain() override;

    // Window-level state.
    QByteArray AppTitle;
    QByteArray AppVersion;
    QByteArray AppDate;

    MSComm MSComm1;
    SessionRecorder recorder{*this}; // the engine's lines reach the window through it
    Engine engine{MSComm1, recorder};
    std::unique_ptr<PortControl> portControl;

    // Controls, named as in the layout (each is also its objectName).
    QGroupBox *Frame1 = nullptr;
    QLabel *Label2 = nullptr;
    QListWidget *lisCommands = nullptr;
    QPushButton *cmdSendCommand = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *txtParameter = nullptr;
    QLabel *Label3 = nullptr;
    QPlainTextEdit *txtWriteData = nullptr;
    QGroupBox *Frame2 = nullptr;
    QRadioButton *optHEX = nullptr;
    QRadioButton *optASCII = nullptr;
    QPushButton *cmdClearMonitor = nullptr;
    QPlainTextEdit *txtMonitor = nullptr;
    QLabel *labMessage = nullptr;
    QLabel *labCommStatus = nullptr;

    QMenu *menFile = nullptr;
    QAction *menExit = nullptr;
    QMenu *menComm = nullptr;
    QMenu *menPortOpen = nullptr;
    MenuGroup menCommNo;
    QAction *menPortClose = nullptr;
    QAction *menSP = nullptr;
    QMenu *menBaudrate = nullptr;
    MenuGroup menBaudrateValue;
    QMenu *menBitLenght = nullptr;
    MenuGroup menBitlengthValue;
    QMenu *menParity = nullptr;
    MenuGroup menParityValue;
    QMenu *menStopbit = nullptr;
    MenuGroup menStopbitValue;
    QMenu *menBCClength = nullptr;
    MenuGroup menBCClengthValue;
    QMenu *menAbout = nullptr;
    QAction *menAboutSoftware = nullptr;

    void Form_Load();

    // Writes the session to log (not owned) from now on; nullptr stops it.
    void SetSessionLog(Record::SessionLog *log) { recorder.SetLog(log); }
    // --reconnect: a port lost is opened again once its device is back (PortControl).
    void SetReconnect(bool on) { portControl->SetReconnect(on); }

    // EngineWindow
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override;
    void SetMessage(const QByteArray &caption) override;

    // Handlers.
    void cmdClearMonitor_Click();
    void optASCII_Click();
    void optHEX_Click();
    void menExit_Click();
    void menAboutSoftware_Click();
    void cmdSendCommand_Click();
    void lisCommands_Click();
    void lisCommands_DblClick();
    void lisCommands_KeyPress(qint16 &KeyAscii);
    void txtParameter_KeyPress(qint16 &KeyAscii);
    QByteArray GetParameter(const QByteArray &commandName);

    // Called with the step number (2 to 4) at the start of each step of ShowMonitor; a check
    // can throw from it to exercise the monitor's recovery. Empty in normal use.
    std::function<void(int step)> MonitorStepProbe;

protected:
    void closeEvent(QCloseEvent *event) override; // Form_Unload
    void showEvent(QShowEvent *event) override;
    // The key press events of lisCommands and txtParameter, with their character codes.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();   // Layout.cpp
    void buildMenus();      // Menus.cpp
    void connectHandlers(); // frmMain.cpp
    void centreOnScreen();
    QSize centredFrame; // the outer size the window was last centred with
    bool shown = false;
    // The port was lost and not opened since: the message line keeps saying so, whatever the
    // transaction that the loss cut short still reports.
    bool lossShown = false;
    QByteArray SelectedRowText() const;
};
