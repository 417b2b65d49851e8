// The real window on a real X server (Xvfb) under a real window manager (openbox), driven from
// outside with real key presses (xdotool) and read back with the X tools: where it is placed,
// the Tab order, the access keys, and the session log of a program killed in mid-exchange.

#include "ChildSignal.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ReferenceFrame.h"
#include "Version.h"
#include "XServer.h"
#include "frmMain.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {
XServer *session = nullptr; // the display of the windows this process shows
const QString Title = QStringLiteral("Lumoro KX/PZ series product demo software");

// Presses keys as the operator does, through the X server, and lets the window take them.
bool press(const QString &keys) {
    const bool done = !session
                           ->run(QStringLiteral("xdotool"),
                                 QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                             QStringLiteral("80")} +
                                     keys.split(QLatin1Char(' ')))
                           .isNull();
    QTest::qWait(150);
    return done;
}

// The window of this process on the display, active, with the keyboard.
struct ShownWindow {
    ShownWindow() : window(std::make_unique<frmMain>(QMap<qint16, QString>{{1, pty.slavePath()}})) {
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return;
        session->run(QStringLiteral("xdotool"),
                     {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                      QString::number(window->winId())});
        active = QTest::qWaitFor([&] { return window->isActiveWindow(); }, 5000);
    }
    ~ShownWindow() {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    }
    QString focus() const {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    RecordingSeam seam;
    PtyPair pty;
    std::unique_ptr<frmMain> window;
    bool active = false;
};

enum class Effect { AsciiChosen, HexChosen, MonitorCleared, ClosedPortBox };
} // namespace
Q_DECLARE_METATYPE(Effect)

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    // Centred by its outer frame, the window manager's title bar and borders included, on
    // screens of several sizes; without a manager there is no frame and the window is centred.
    void centredByOuterFrame_data() {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("manager");
        QTest::newRow("openbox 1024x768") << QSize(1024, 768) << "openbox";
        QTest::newRow("openbox 800x600") << QSize(800, 600) << "openbox";
        QTest::newRow("openbox 1280x1024") << QSize(1280, 1024) << "openbox";
        QTest::newRow("no manager 1024x768") << QSize(1024, 768) << QString();
    }
    void centredByOuterFrame() {
        QFETCH(QSize, screen);
        QFETCH(QString, manager);
        XServer x(screen, manager);
        QVERIFY2(x.ok(), qPrintable(x.Error()));
        QProcess demo;
        demo.setProcessEnvironment(x.environment());
        demo.start(QStringLiteral(KXPZ_DEMO_PATH),
                   {QStringLiteral("--comm"), QStringLiteral("1=/dev/null")});
        QVERIFY(demo.waitForStarted(5000));
        const quint64 window = x.findWindow(Title, demo.processId());
        QVERIFY(window != 0);
        const auto centred = [&](const QRect &frame) {
            return QPoint((screen.width() - frame.width()) / 2,
                          (screen.height() - frame.height()) / 2);
        };
        QRect frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = x.frameGeometry(window)).topLeft() == centred(frame),
                                 5000);
        const QRect client = x.clientGeometry(window);
        QCOMPARE(client.size(), QSize(635, 443)); // the client area and the menu bar
        if (!manager.isEmpty())
            QVERIFY2(frame.height() > client.height() && frame.top() < client.top(),
                     "the manager put no frame around the window");
        else
            QCOMPARE(frame, client);
        // It stays there.
        QTest::qWait(300);
        QCOMPARE(x.frameGeometry(window), frame);
        demo.kill();
        demo.waitForFinished(5000);
    }

    // Tab and Shift+Tab from each control: the order of the layout, the option group being
    // one stop (the chosen option), frames and labels taking no focus.
    void tabOrder_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("ascii"); // the ASCII view chosen first
        const auto row = [](const char *tag, const char *from, const char *keys, const char *to,
                            bool ascii = false) {
            QTest::newRow(tag) << QString(from) << QString(keys) << QString(to) << ascii;
        };
        row("list", "lisCommands", "Tab", "txtParameter");
        row("parameter", "txtParameter", "Tab", "txtWriteData");
        row("write data", "txtWriteData", "Tab", "cmdSendCommand");
        row("send", "cmdSendCommand", "Tab", "cmdClearMonitor");
        row("clear", "cmdClearMonitor", "Tab", "optHEX");
        row("clear, ASCII chosen", "cmdClearMonitor", "Tab", "optASCII", true);
        row("option", "optHEX", "Tab", "txtMonitor");
        row("option, ASCII chosen", "optASCII", "Tab", "txtMonitor", true);
        row("monitor wraps", "txtMonitor", "Tab", "lisCommands");
        row("back from list", "lisCommands", "shift+Tab", "txtMonitor");
        row("back from write data", "txtWriteData", "shift+Tab", "txtParameter");
        row("back from monitor", "txtMonitor", "shift+Tab", "optHEX");
        row("back from monitor, ASCII chosen", "txtMonitor", "shift+Tab", "optASCII", true);
        row("back from option", "optHEX", "shift+Tab", "cmdClearMonitor");
        row("arrow in the group", "optHEX", "Right", "optASCII");
    }
    void tabOrder() {
        QFETCH(QString, from);
        QFETCH(QString, keys);
        QFETCH(QString, to);
        QFETCH(bool, ascii);
        ShownWindow shown;
        QVERIFY(shown.active);
        if (ascii)
            shown.window->optASCII->click();
        QWidget *start = shown.window->findChild<QWidget *>(from);
        QVERIFY(start);
        start->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(shown.focus(), from);
        QVERIFY(press(keys));
        QTRY_COMPARE(shown.focus(), to);
        // Tab types nothing into the boxes it leaves.
        QCOMPARE(shown.window->txtWriteData->toPlainText(),
                 QStringLiteral("First data\nSecond data\nThird data\n"));
        QCOMPARE(shown.window->txtParameter->text(), QStringLiteral("Prameter"));
    }

    // From start-up, Tab visits every control that takes focus once, in order, and comes back.
    void tabCycleFromStartUp() {
        ShownWindow shown;
        QVERIFY(shown.active);
        QTRY_COMPARE(shown.focus(), QStringLiteral("lisCommands"));
        QStringList visited;
        for (int i = 0; i < 7; ++i) {
            QVERIFY(press(QStringLiteral("Tab")));
            visited << shown.focus();
        }
        QCOMPARE(visited, (QStringList{"txtParameter", "txtWriteData", "cmdSendCommand",
                                       "cmdClearMonitor", "optHEX", "txtMonitor", "lisCommands"}));
    }

    // Each menu opens by its access key: Alt and the letter on the menu bar, the letter alone
    // inside an open menu.
    void menuAccessKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("menu");
        QTest::newRow("&File") << "alt+f"
                               << "menFile";
        QTest::newRow("&Comm") << "alt+c"
                               << "menComm";
        QTest::newRow("A&bout") << "alt+b"
                                << "menAbout";
        QTest::newRow("Port &Open") << "alt+c o"
                                    << "menPortOpen";
        QTest::newRow("&Baud rate") << "alt+c b"
                                    << "menBaudrate";
        QTest::newRow("Bit &Length") << "alt+c l"
                                     << "menBitLenght";
        QTest::newRow("&Parity") << "alt+c p"
                                 << "menParity";
        QTest::newRow("&Stop Bit") << "alt+c s"
                                   << "menStopbit";
        QTest::newRow("BCC le&ngth") << "alt+c n"
                                     << "menBCClength";
    }
    void menuAccessKeys() {
        QFETCH(QString, keys);
        QFETCH(QString, menu);
        ShownWindow shown;
        QVERIFY(shown.active);
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(press(keys));
        QTRY_VERIFY(QApplication::activePopupWidget());
        QCOMPARE(QApplication::activePopupWidget()->objectName(), menu);
        QVERIFY(press(QStringLiteral("Escape")));
    }

    // The menu items' and the controls' access keys do what a click does.
    void itemAndControlAccessKeys_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<Effect>("effect");
        QTest::newRow("&ASCII") << "alt+a" << Effect::AsciiChosen;
        QTest::newRow("&HEX after &ASCII") << "alt+a alt+h" << Effect::HexChosen;
        QTest::newRow("Clear &Monitor") << "alt+m" << Effect::MonitorCleared;
        QTest::newRow("&Send Command, port closed") << "alt+s" << Effect::ClosedPortBox;
        QTest::newRow("A&bout Software") << "alt+b b" << Effect::HexChosen;
    }
    void itemAndControlAccessKeys() {
        QFETCH(QString, keys);
        QFETCH(Effect, effect);
        ShownWindow shown;
        QVERIFY(shown.active);
        frmMain &w = *shown.window;
        QVERIFY(press(keys));
        const QString monitor = w.txtMonitor->toPlainText();
        switch (effect) {
        case Effect::AsciiChosen:
            QTRY_VERIFY(w.optASCII->isChecked());
            QVERIFY(w.txtMonitor->toPlainText().endsWith(
                QStringLiteral("\n------------Next ASCII Mode----------------")));
            break;
        case Effect::HexChosen:
            QTRY_VERIFY(w.optHEX->isChecked());
            if (QTest::currentDataTag() == QByteArray("A&bout Software"))
                QTRY_VERIFY(w.txtMonitor->toPlainText().endsWith(
                    QStringLiteral("\n==========================================")));
            else
                QVERIFY(monitor.endsWith(
                    QStringLiteral("\n------------Next HEX Mode-----------------")));
            break;
        case Effect::MonitorCleared:
            QTRY_COMPARE(w.txtMonitor->toPlainText(), QString());
            break;
        case Effect::ClosedPortBox:
            QTRY_COMPARE(shown.seam.boxes.size(), 1);
            QCOMPARE(shown.seam.boxes.first().title, QStringLiteral("Setting Error"));
            QCOMPARE(shown.seam.boxes.first().prompt,
                     QStringLiteral("Comm port closed! Please open comm port."));
            break;
        }
    }

    // The program as the operator runs it, with --log: Comm 1 opened and Read sent from the
    // keyboard, then a swipe whose block check is spoiled; killed while it waits for the resend,
    // the log holds every traffic line the monitor had shown, in order.
    void logSurvivesKillMidSwipe() {
        PtyPair pty;
        QTemporaryDir dir;
        const QString log = dir.filePath("session.log");
        QProcess demo;
        demo.setProcessEnvironment(session->environment());
        demo.start(QStringLiteral(KXPZ_DEMO_PATH),
                   {QStringLiteral("--comm"), QStringLiteral("1=") + pty.slavePath(),
                    QStringLiteral("--log"), log});
        QVERIFY(demo.waitForStarted(5000));
        const quint64 window = session->findWindow(Title, demo.processId());
        QVERIFY(window != 0);
        QVERIFY(!session
                     ->run(QStringLiteral("xdotool"),
                           {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                            QString::number(window)})
                     .isNull());
        const auto logTexts = [&] {
            QFile file(log);
            QStringList texts;
            if (file.open(QIODevice::ReadOnly))
                for (const QByteArray &line : file.readAll().split('\n'))
                    if (!line.isEmpty())
                        texts << QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
            return texts;
        };
        QVERIFY(press(QStringLiteral("alt+c o Return"))); // Port Open, Comm 1
        QTRY_COMPARE_WITH_TIMEOUT(logTexts().size(), 2, 5000);
        QVERIFY(press(QStringLiteral("Down Return"))); // Read
        QCOMPARE(pty.read(5000), QByteArray::fromHex("02310332"));
        const QByteArray answer = reference::frame("ACard");
        pty.write(answer);
        QTRY_COMPARE_WITH_TIMEOUT(logTexts().size(), 5, 5000);
        QByteArray spoiled = reference::frame("ASwiped");
        spoiled.back() = char(spoiled.back() ^ 0x55);
        pty.write(spoiled);
        QCOMPARE(pty.read(5000), QByteArray("\x15")); // NAK: the monitor shows RD and SD:15
        QVERIFY(SignalChild(demo, SIGKILL));
        QVERIFY(demo.waitForFinished(5000));
        QCOMPARE(
            logTexts(),
            (QStringList{"Start kxpz-demo " KXPZ_VERSION, "Open " + pty.slavePath() + " 9600,e,7,1",
                         "SD:02 31 03 32", "RD:" + QString::fromLatin1(answer.toHex(' ').toUpper()),
                         "Status : Read response",
                         "RD:" + QString::fromLatin1(spoiled.toHex(' ').toUpper()), "SD:15"}));
    }
};

// Under LeakSanitizer: the system's D-Bus library, which the toolkit loads on a real X server,
// keeps one buffer for the life of the process.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

int main(int argc, char *argv[]) {
    // The server and its manager come first: the application connects to them as it starts.
    XServer server(QSize(1024, 768), QStringLiteral("openbox"));
    if (!server.ok()) {
        std::fprintf(stderr, "FAIL: no X server for the window: %s\n", qPrintable(server.Error()));
        return 1;
    }
    session = &server;
    qputenv("DISPLAY", server.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
