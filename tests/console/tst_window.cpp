// The main window: start-up state, layout, menus, the monitor, Exit and the close event.

#include "ConsoleBench.h"
#include "ConsoleTexts.h"
#include "EngineStartup.h"
#include "StartupDefaults.h"
#include "modResorce.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace {
const QString HelpText = QStringLiteral("Thank you for using the Lumoro demo software.\n"
                                        "It was made with C++ and the Qt 6 toolkit,\n"
                                        "using a QSerialPort based serial control.\n"
                                        "It is an open example: reuse it freely when\n"
                                        "you write software for the Lumoro products.\n"
                                        "\n"
                                        "[How to operation]\n"
                                        "  1: Open communication port.\n"
                                        "  2: Select commands list item.\n"
                                        "  3: If parameter '( )' is required, input parameter in\n"
                                        "     [command parameter] or [write data].\n"
                                        "  4: Click [Send Command] button.\n"
                                        "  5: View communication contents and message.\n"
                                        "\n"
                                        "[Memo]\n"
                                        "  Monitor description\n"
                                        "  SD: Sent data to unit\n"
                                        "  RD: Received data from unit\n");

QList<int> checkedIndexes(const MenuGroup &group) {
    QList<int> marks;
    for (int i = 0; i < group.size(); ++i) {
        if (group.at(i)->isChecked())
            marks << i;
    }
    return marks;
}

// Everything start-up sets, as one comparable text.
QString snapshot(frmMain &w) {
    using namespace modResorce;
    QStringList s;
    s << QString::number(CommSet.PortNo) << QString::number(CommSet.BaudRate)
      << QString::number(CommSet.DataBits) << QString::number(CommSet.Parity)
      << QString::number(CommSet.StopBits) << QString::number(CommSet.RTSEnable)
      << QString::number(CommSet.DTREnable) << QString::number(HeaderOn)
      << QString::number(TerminatorMode) << QString::fromLatin1(HeaderCode.toHex())
      << QString::fromLatin1(SeparatorCode.toHex()) << QString::fromLatin1(TerminatorCode.toHex())
      << QString::number(BCCLength) << QString::number(BCCStart) << QString::number(ResponseWait)
      << QString::fromLatin1((ACK + NAK + CAN + DLE + ENQ + EOT).toHex())
      << QString::fromLatin1(w.AppTitle) << QString::fromLatin1(w.AppVersion)
      << QString::fromLatin1(w.AppDate) << w.windowTitle() << QString::number(w.engine.CharWait)
      << QString::number(w.engine.RetryMax) << QString::number(w.engine.RetryCount)
      << QString::number(w.engine.ResponseOK) << QString::number(w.engine.SendBusy)
      << QString::fromLatin1(w.engine.StatusMessage + "|" + w.engine.RecvBuffer + "|" +
                             w.engine.RecvData + "|" + w.engine.Response)
      << w.labMessage->text() << w.labCommStatus->text() << w.txtParameter->text()
      << w.txtWriteData->toPlainText() << w.txtMonitor->toPlainText()
      << QString::number(w.optHEX->isChecked()) << QString::number(w.optASCII->isChecked())
      << QString::number(w.menPortOpen->menuAction()->isEnabled())
      << QString::number(w.menPortClose->isEnabled());
    for (const MenuGroup *g : {&w.menCommNo, &w.menBaudrateValue, &w.menBitlengthValue,
                               &w.menParityValue, &w.menStopbitValue, &w.menBCClengthValue}) {
        QStringList marks;
        for (int i : checkedIndexes(*g))
            marks << QString::number(i);
        s << marks.join(QLatin1Char(','));
    }
    return s.join(QLatin1Char('\n'));
}

} // namespace

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void startUpState() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        verifyModuleDefaults();
        if (QTest::currentTestFailed())
            return;
        // The values that the tests and benchmarks give an engine of their own.
        QCOMPARE(w.engine.CharWait, startup::CharWait);
        QCOMPARE(w.engine.RetryMax, startup::RetryMax);
        QCOMPARE(w.engine.CharWait, qint16(80));
        QCOMPARE(w.engine.RetryMax, quint8(3));
        QCOMPARE(w.engine.RetryCount, quint8(0));
        QVERIFY(!w.engine.ResponseOK);
        QVERIFY(!w.engine.SendBusy);
        QVERIFY(w.engine.StatusMessage.isEmpty() && w.engine.Response.isEmpty());
        QVERIFY(w.engine.RecvBuffer.isEmpty() && w.engine.RecvData.isEmpty());

        QCOMPARE(w.AppTitle, QByteArray("Lumoro KX/PZ series product demo software"));
        QCOMPARE(w.AppVersion, QByteArray("Version 0.6 Beta"));
        QCOMPARE(w.AppDate, QByteArray("03/28/2000"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Lumoro KX/PZ series product demo software"));

        QCOMPARE(w.labMessage->text(),
                 QStringLiteral("Message : Please open communication port on pull down menu."));
        QCOMPARE(w.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
        QCOMPARE(w.txtParameter->text(), QStringLiteral("Prameter"));
        QCOMPARE(w.txtWriteData->toPlainText(),
                 QStringLiteral("First data\nSecond data\nThird data\n"));
        QCOMPARE(w.txtMonitor->toPlainText(), HelpText);
        QVERIFY(w.optHEX->isChecked());
        QVERIFY(!w.optASCII->isChecked());

        QCOMPARE(checkedIndexes(w.menCommNo), QList<int>());
        QCOMPARE(checkedIndexes(w.menBaudrateValue), QList<int>{3});
        QCOMPARE(checkedIndexes(w.menBitlengthValue), QList<int>{0});
        QCOMPARE(checkedIndexes(w.menParityValue), QList<int>{0});
        QCOMPARE(checkedIndexes(w.menStopbitValue), QList<int>{0});
        QCOMPARE(checkedIndexes(w.menBCClengthValue), QList<int>{0});
        QVERIFY(!w.menPortClose->isEnabled());
        QVERIFY(w.menPortOpen->menuAction()->isEnabled());
        QVERIFY(!w.MSComm1.PortOpen());
        QVERIFY(bench.seam.boxes.isEmpty());
    }

    void twoStartsGiveIdenticalState() {
        QString first;
        {
            ConsoleBench bench;
            first = snapshot(bench.w());
            // Choices made in one run must not survive into the next.
            bench.w().menBaudrateValue.at(4)->trigger();
            bench.w().menBitlengthValue.at(1)->trigger();
            bench.w().menParityValue.at(2)->trigger();
            bench.w().menStopbitValue.at(1)->trigger();
            bench.w().menBCClengthValue.at(1)->trigger();
            bench.w().optASCII->click();
            QVERIFY(snapshot(bench.w()) != first);
        }
        ConsoleBench bench;
        QCOMPARE(snapshot(bench.w()), first);
    }

    void windowFrame() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        QCOMPARE(w.centralWidget()->size(), QSize(635, 426));
        QCOMPARE(w.centralWidget()->geometry().top(), w.menuBar()->geometry().bottom() + 1);
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QCOMPARE(w.size(), w.minimumSize());
        const Qt::WindowFlags flags = w.windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowTitleHint);
    }

    void portItemsShowTheirDevices() {
        ConsoleBench bench; // Comm 1 mapped to the pty, the others at their defaults
        frmMain &w = bench.w();
        QCOMPARE(w.menCommNo[0]->statusTip(), bench.pty.slavePath());
        QCOMPARE(w.menCommNo[0]->toolTip(), bench.pty.slavePath());
        QCOMPARE(w.menCommNo[3]->statusTip(), QStringLiteral("/dev/ttyS3"));
        QVERIFY(w.menPortOpen->toolTipsVisible());
    }

    void centredOnScreen() {
        RecordingSeam seam;
        frmMain w; // placed by start-up, before it is shown
        const QRect screen = w.screen()->geometry();
        QCOMPARE(w.frameGeometry().left(),
                 screen.left() + (screen.width() - w.frameGeometry().width()) / 2);
        QCOMPARE(w.frameGeometry().top(),
                 screen.top() + (screen.height() - w.frameGeometry().height()) / 2);
    }

    void focusAndTabOrder() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        QApplication::setActiveWindow(&w);
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.lisCommands));
        QVERIFY(w.lisCommands->selectedItems().isEmpty());
        const QList<QWidget *> order = {w.lisCommands,    w.txtParameter,    w.txtWriteData,
                                        w.cmdSendCommand, w.cmdClearMonitor, w.optHEX,
                                        w.optASCII,       w.txtMonitor};
        QList<QWidget *> chain;
        QWidget *next = w.lisCommands;
        do {
            if (order.contains(next))
                chain << next;
            next = next->nextInFocusChain();
        } while (next != w.lisCommands);
        QCOMPARE(chain, order);
    }

    void controls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("inside");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QRect>("twips");
        const auto row = [](const char *name, const char *kind, const char *inside,
                            const char *caption, int l, int t, int w, int h) {
            QTest::newRow(name) << name << kind << inside << caption << QRect(l, t, w, h);
        };
        row("Frame1", "QGroupBox", "client", "Command Controls", 240, 0, 3975, 5415);
        row("Label2", "QLabel", "Frame1", "Commands List", 240, 480, 1185, 180);
        row("lisCommands", "QListWidget", "Frame1", "", 240, 720, 3495, 2400);
        row("cmdSendCommand", "QPushButton", "Frame1", "&Send Command", 1920, 240, 1815, 375);
        row("Label4", "QLabel", "Frame1", "Command Parameter:( )", 240, 3360, 1800, 180);
        row("txtParameter", "QLineEdit", "Frame1", "Prameter", 240, 3600, 3495, 270);
        row("Label3", "QLabel", "Frame1", "Write Data:( )", 240, 3960, 1020, 180);
        row("txtWriteData", "QPlainTextEdit", "Frame1", "First data\nSecond data\nThird data\n",
            240, 4200, 3495, 975);
        row("Frame2", "QGroupBox", "client", "Communication Monitor", 4440, 0, 4815, 5415);
        row("optHEX", "QRadioButton", "Frame2", "&HEX", 240, 480, 735, 180);
        row("optASCII", "QRadioButton", "Frame2", "&ASCII", 1080, 480, 975, 180);
        row("cmdClearMonitor", "QPushButton", "Frame2", "Clear &Monitor", 3000, 240, 1575, 375);
        row("txtMonitor", "QPlainTextEdit", "Frame2", "", 240, 720, 4335, 4455);
        row("labMessage", "QLabel", "client",
            "Message : Please open communication port on pull down menu.", 240, 5640, 6375, 495);
        row("labCommStatus", "QLabel", "client", "Comm port status : closed", 6840, 5640, 2415,
            495);
    }
    void controls() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, inside);
        QFETCH(QString, caption);
        QFETCH(QRect, twips);
        ConsoleBench bench;
        QWidget *widget = bench.w().findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->parentWidget()->objectName(), inside);
        const QRect pixels(twips.x() / 15, twips.y() / 15, twips.width() / 15, twips.height() / 15);
        // The three captions above the boxes size themselves to their text.
        const bool autoSize = name == "Label2" || name == "Label3" || name == "Label4";
        if (autoSize)
            QCOMPARE(widget->geometry(), QRect(pixels.topLeft(), widget->sizeHint()));
        else
            QCOMPARE(widget->geometry(), pixels);
        QString text;
        if (auto *box = qobject_cast<QGroupBox *>(widget))
            text = box->title();
        else if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            text = edit->text();
        else if (auto *box = qobject_cast<QPlainTextEdit *>(widget); box && !caption.isEmpty())
            text = box->toPlainText();
        QCOMPARE(text, caption);

        // No caption is clipped: the text fits the control at the window's font.
        if (auto *option = qobject_cast<QRadioButton *>(widget)) {
            QVERIFY(option->sizeHint().width() <= option->width());
            QVERIFY(option->fontMetrics().height() <= option->height());
            QVERIFY(option->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr,
                                                 option) <= option->height());
        } else if (qobject_cast<QLabel *>(widget) || qobject_cast<QPushButton *>(widget)) {
            QVERIFY(widget->sizeHint().width() <= widget->width());
            QVERIFY(widget->sizeHint().height() <= widget->height());
        }
    }

    void borderedLinesAndBoxes() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        for (QLabel *line : {w.labMessage, w.labCommStatus}) {
            QCOMPARE(line->frameShape(), QFrame::Box);
            QCOMPARE(line->frameShadow(), QFrame::Plain);
            QCOMPARE(line->lineWidth(), 1);
        }
        // The port status line holds two text lines.
        w.labCommStatus->setText(QStringLiteral("Comm port status : opened\nComm 1 : 9600,e,7,1"));
        QVERIFY(w.labCommStatus->sizeHint().height() <= w.labCommStatus->height());
        QCOMPARE(w.txtWriteData->lineWrapMode(), QPlainTextEdit::NoWrap);
        QCOMPARE(w.txtWriteData->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(w.txtMonitor->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(w.txtMonitor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!w.txtMonitor->isReadOnly());
    }

    void menuTree() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        const auto captions = [](const QWidget *menu) {
            QStringList texts;
            for (const QAction *a : menu->actions())
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return texts;
        };
        QCOMPARE(captions(w.menuBar()),
                 (QStringList{QStringLiteral("&File"), QStringLiteral("&Comm"),
                              QStringLiteral("A&bout")}));
        QCOMPARE(captions(w.menFile), QStringList{QStringLiteral("E&xit")});
        QCOMPARE(captions(w.menComm),
                 (QStringList{"Port &Open", "Port &Close", "-", "&Baud rate", "Bit &Length",
                              "&Parity", "&Stop Bit", "BCC le&ngth"}));
        QCOMPARE(captions(w.menPortOpen), (QStringList{"Comm 1", "Comm 2", "Comm 3", "Comm 4"}));
        QCOMPARE(captions(w.menBaudrate), (QStringList{"1200", "2400", "4800", "9600", "19200"}));
        QCOMPARE(captions(w.menBitLenght), (QStringList{"7 bits", "8 bits"}));
        QCOMPARE(captions(w.menParity), (QStringList{"Even", "Odd", "None"}));
        QCOMPARE(captions(w.menStopbit), (QStringList{"1 bit", "2 bits"}));
        QCOMPARE(captions(w.menBCClength), (QStringList{"1 byte", "2 byte + CR"}));
        QCOMPARE(captions(w.menAbout), QStringList{QStringLiteral("A&bout Software")});
        QCOMPARE(w.menComm->actions().at(2), w.menSP);
        QCOMPARE(w.menSP->objectName(), QStringLiteral("menSP"));
        QCOMPARE(w.menBitLenght->objectName(), QStringLiteral("menBitLenght"));
        for (const MenuGroup *g : {&w.menCommNo, &w.menBaudrateValue, &w.menBitlengthValue,
                                   &w.menParityValue, &w.menStopbitValue, &w.menBCClengthValue}) {
            for (int i = 0; i < g->size(); ++i) {
                QVERIFY(g->at(i)->isCheckable());
                QCOMPARE(g->at(i)->property("Index").toInt(), i);
            }
        }
        for (const QAction *a : w.findChildren<QAction *>())
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
        // A group item reaches its handler with its index: "19200" is index 4.
        w.menBaudrateValue.at(4)->trigger();
        QCOMPARE(modResorce::CommSet.BaudRate, qint16(19200));
        QCOMPARE(checkedIndexes(w.menBaudrateValue), QList<int>{4});
    }

    void firstTrafficLineFollowsHelpAfterOneEmptyLine() {
        ConsoleBench bench;
        bench.w().ShowMonitor("\x02\x31\x03\x32", "SD:");
        QCOMPARE(bench.monitor(), HelpText + QStringLiteral("\nSD:02 31 03 32"));
    }

    void lines_data() {
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("SD hex") << false << QByteArray("\x02\x31\x03\x32") << QByteArray("SD:")
                                << QStringLiteral("SD:02 31 03 32");
        QTest::newRow("RD hex") << false << QByteArray("\x06") << QByteArray("RD:")
                                << QStringLiteral("RD:06");
        QTest::newRow("SD ascii") << true
                                  << QByteArray("\x02"
                                                "A\r\n\x00",
                                                5)
                                  << QByteArray("SD:")
                                  << QStringLiteral("SD:\x02"
                                                    "A\x01\u240A\x01"); // no line break
        QTest::newRow("RD ascii") << true
                                  << QByteArray("\x02"
                                                "A\x03")
                                  << QByteArray("RD:")
                                  << QStringLiteral("RD:\x02"
                                                    "A\x03");
        QTest::newRow("raw in hex") << false << QByteArray("   <BCC Error>") << QByteArray()
                                    << QStringLiteral("   <BCC Error>");
        QTest::newRow("raw in ascii")
            << true << QByteArray("a\r\nb\xe9") << QByteArray() << QStringLiteral("a\nb\u00e9");
    }
    void lines() {
        QFETCH(bool, ascii);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, mode);
        QFETCH(QString, shown);
        ConsoleBench bench;
        frmMain &w = bench.w();
        (ascii ? w.optASCII : w.optHEX)->setChecked(true);
        const QString before = bench.monitor();
        w.ShowMonitor(source, mode);
        QCOMPARE(bench.monitor(), before + QLatin1Char('\n') + shown);
        QCOMPARE(w.txtMonitor->textCursor().position(),
                 w.txtMonitor->document()->characterCount() - 1);
    }

    void viewSeparatorsAndNoReRendering() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        w.ShowMonitor("\x31", "SD:");
        QTest::mouseClick(w.optASCII, Qt::LeftButton);
        QVERIFY(w.optASCII->isChecked());
        w.ShowMonitor("\x31", "SD:");
        QTest::mouseClick(w.optASCII, Qt::LeftButton); // already chosen: no new separator
        QTest::mouseClick(w.optHEX, Qt::LeftButton);
        w.ShowMonitor("\x31", "SD:");
        const QString expected =
            HelpText + QStringLiteral("\nSD:31"
                                      "\n------------Next ASCII Mode----------------"
                                      "\nSD:1"
                                      "\n------------Next HEX Mode-----------------"
                                      "\nSD:31");
        QCOMPARE(bench.monitor(), expected);
        QCOMPARE(qstrlen(ConsoleTexts::NextAsciiMode), size_t(43));
        QCOMPARE(qstrlen(ConsoleTexts::NextHexMode), size_t(42));
    }

    void clearEmptiesMonitorOnly() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        w.optASCII->setChecked(true);
        QTest::mouseClick(w.cmdClearMonitor, Qt::LeftButton);
        QCOMPARE(bench.monitor(), QString());
        QVERIFY(w.optASCII->isChecked());
        w.ShowMonitor("AB", "RD:");
        QCOMPARE(bench.monitor(), QStringLiteral("\nRD:AB"));
    }

    void aboutBanner_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("HEX view") << false;
        QTest::newRow("ASCII view") << true;
    }
    void aboutBanner() {
        QFETCH(bool, ascii);
        ConsoleBench bench;
        frmMain &w = bench.w();
        (ascii ? w.optASCII : w.optHEX)->setChecked(true);
        w.menAboutSoftware->trigger();
        const QStringList all = bench.monitor().split(QLatin1Char('\n'));
        const QStringList banner = all.mid(all.size() - 7);
        QCOMPARE(banner[0], QString(42, u'='));
        QCOMPARE(banner[1], QStringLiteral("   Lumoro KX/PZ series product demo software"));
        QCOMPARE(banner[2], QStringLiteral("          Version 0.6 Beta    Date:03/28/2000"));
        QVERIFY(banner[3].startsWith(QStringLiteral("        ")) && banner[3].at(8) != u' ');
        QVERIFY(banner[3].contains(QStringLiteral("Lumoro")));
        QCOMPARE(banner[4], QStringLiteral("        KX-1xxN/3xxN/5xx/9xx series       "));
        QCOMPARE(banner[5], QStringLiteral("        PZ-1xx/3xx/4xx/6xx/9xx series     "));
        QCOMPARE(banner[6], QString(42, u'='));
        for (int i : {0, 3, 4, 5, 6})
            QCOMPARE(banner[i].size(), qsizetype(42));
        // Appended as one raw line: a CR LF in front, none at its end.
        if (!ascii)
            QVERIFY(bench.monitor().startsWith(HelpText + QStringLiteral("\n=====")));
        QVERIFY(bench.monitor().endsWith(QLatin1Char('=')));
    }

    void messageLineTakesLineBreaks() {
        ConsoleBench bench;
        bench.w().SetMessage("Status : Communication error.  No response\r\nsecond\xe9");
        QCOMPARE(bench.w().labMessage->text(),
                 QStringLiteral("Status : Communication error.  No response\nsecond\u00e9"));
    }

    void monitorRecoversOnceFromAFailedStep_data() {
        QTest::addColumn<int>("step");
        QTest::newRow("rendering") << 2;
        QTest::newRow("caret") << 3;
        QTest::newRow("insert") << 4;
    }
    void monitorRecoversOnceFromAFailedStep() {
        QFETCH(int, step);
        ConsoleBench bench;
        frmMain &w = bench.w();
        int failures = 1;
        w.MonitorStepProbe = [&](int s) {
            if (s == step && failures-- > 0)
                throw std::bad_alloc();
        };
        w.ShowMonitor("\x31", "SD:");
        QCOMPARE(bench.monitor(), QStringLiteral("\nSD:31"));
        // A step that fails every time is given up after its one repeat.
        failures = 1000;
        w.ShowMonitor("\x32", "SD:");
        QCOMPARE(failures, 998);
        QCOMPARE(bench.monitor(), QString());
        QVERIFY(bench.seam.boxes.isEmpty());
        w.MonitorStepProbe = nullptr;
        w.ShowMonitor("\x33", "SD:");
        QCOMPARE(bench.monitor(), QStringLiteral("\nSD:33"));
    }

    void exitEndsAtOnceWithoutCloseEvent() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        QVERIFY(w.MSComm1.PortOpen());
        w.menExit->trigger();
        QCOMPARE(bench.seam.endRequests, 1);
        QVERIFY(w.MSComm1.PortOpen());
        QVERIFY(w.labCommStatus->text().startsWith(QStringLiteral("Comm port status : opened")));
        QVERIFY(w.isVisible());
    }

    void closingTheWindowClosesThePort() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        QVERIFY(w.MSComm1.PortOpen());
        QVERIFY(w.close());
        QVERIFY(!w.MSComm1.PortOpen());
        QCOMPARE(w.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
        QCOMPARE(bench.seam.endRequests, 0);
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
