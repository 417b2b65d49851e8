// The command catalogue and the send path: from a row of the command list to the exact frame
// on the line, with the unit played on a pseudo-terminal.

#include "ConsoleBench.h"
#include "FrameTable.h"
#include "ReferenceFrame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

enum Trigger { Button, DoubleClick, EnterInList, EnterInParameter };

// Starts a send the way the operator does; row -1 leaves the selection as it is.
void send(ConsoleBench &bench, Trigger trigger, int row) {
    frmMain &w = bench.w();
    if (trigger == DoubleClick) {
        bench.doubleClickRow(row);
        return;
    }
    if (row >= 0)
        bench.clickRow(row);
    switch (trigger) {
    case Button:
        QTest::mouseClick(w.cmdSendCommand, Qt::LeftButton);
        break;
    case EnterInList:
        QTest::keyClick(w.lisCommands, Qt::Key_Return);
        break;
    case EnterInParameter:
        QTest::keyClick(w.txtParameter, Qt::Key_Return);
        break;
    default:
        break;
    }
}

const QByteArray ThreeLines = "3First data\x1fSecond data\x1fThird data";
} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void frameHelperMatchesTheKnownFrames() {
        QCOMPARE(reference::frame("1"), QByteArray("\x02\x31\x03\x32"));
        QCOMPARE(reference::frame("1", 2), QByteArray("\x02\x31\x03\x33\x32\x0d"));
        QCOMPARE(reference::frame(""), QByteArray("\x02\x03\x03"));
    }

    void rowsAtStartUp() {
        ConsoleBench bench;
        QListWidget *list = bench.w().lisCommands;
        const QStringList rows = {
            "-----------KX/PZ Series -----------",
            "Read",
            "Write (first/second/third)",
            "Operation Prohibit",
            "Reset",
            "Communication Check (10 digit code)",
            "Status Check",
            "------KX Motorized Series Only------",
            "Read Wait",
            "Write Wait (first/second/third)",
            "Eject Card",
            "------PZ 600/900Series Only--------",
            "EEPROM Open (password)",
            "EEPROM Close",
            "EEPROM Read (address)",
            "EEPROM Write Start",
            "EEPROM Write (address, value)",
            "EEPROM Write End",
            "----------------------------------",
        };
        QStringList shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        QCOMPARE(shown, rows);
        QVERIFY(list->selectedItems().isEmpty());
    }

    void everyCommandFrame_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("bccLength");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("writeData");
        QTest::addColumn<QByteArray>("frame");
        for (int bcc : {1, 2}) {
            for (const FrameRow &r : FrameTable()) {
                const QString writeData =
                    r.lines.isEmpty() ? QStringLiteral("unused\n") : r.lines.join('\n') + '\n';
                QTest::addRow("%s, BCC %d", r.name, bcc)
                    << r.row << bcc
                    << (r.parameter.isEmpty() ? QStringLiteral("unused") : r.parameter) << writeData
                    << (bcc == 1 ? r.frameBcc1 : r.frameBcc2);
            }
        }
    }
    void everyCommandFrame() {
        QFETCH(int, row);
        QFETCH(int, bccLength);
        QFETCH(QString, parameter);
        QFETCH(QString, writeData);
        QFETCH(QByteArray, frame);
        ConsoleBench bench;
        bench.openPort();
        if (bccLength == 2)
            bench.w().menBCClengthValue.at(1)->trigger();
        QVERIFY(bench.w().MSComm1.PortOpen());
        bench.w().txtParameter->setText(parameter);
        bench.w().txtWriteData->setPlainText(writeData);
        send(bench, Button, row);
        QCOMPARE(bench.takeWire(), frame);
        QVERIFY(bench.seam.boxes.isEmpty());
    }

    void initialBoxesFrame_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("Write") << 2 << ThreeLines;
        QTest::newRow("Write Wait") << 9 << "4" + ThreeLines.mid(1);
        QTest::newRow("Communication Check") << 5 << QByteArray(":Prameter");
        QTest::newRow("EEPROM Open") << 12 << QByteArray("pPrameter");
        QTest::newRow("EEPROM Read") << 14 << QByteArray("sPrameter");
        QTest::newRow("EEPROM Write") << 16 << QByteArray("tPrameter");
    }
    void initialBoxesFrame() {
        // The boxes as the window starts: "Prameter" and the three lines of write data.
        QFETCH(int, row);
        QFETCH(QByteArray, command);
        ConsoleBench bench;
        bench.openPort();
        send(bench, Button, row);
        QCOMPARE(bench.takeWire(), reference::frame(command));
    }

    void parameters_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("parameterBox");
        QTest::addColumn<QString>("writeData");
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("empty middle line keeps its separator") << 2 << "x"
                                                               << "First\n\nLast\n"
                                                               << QByteArray("3First\x1f\x1fLast");
        QTest::newRow("empty write data") << 2 << "x"
                                          << "" << QByteArray("3");
        QTest::newRow("only line breaks, Write Wait") << 9 << "x"
                                                      << "\n\n\n"
                                                      << QByteArray("4");
        QTest::newRow("leading line break stays") << 2 << "x"
                                                  << "\nA\n"
                                                  << QByteArray("3\x1f"
                                                                "A");
        QTest::newRow("no final line break") << 2 << "x"
                                             << "A\nB"
                                             << QByteArray("3A\x1f"
                                                           "B");
        QTest::newRow("blanks kept at both ends") << 5 << " 0123456789 "
                                                  << "x" << QByteArray(": 0123456789 ");
        QTest::newRow("empty parameter box") << 5 << ""
                                             << "x" << QByteArray(":");
        QTest::newRow("Latin-1 parameter") << 12 << "p\u00e9\u00a0"
                                           << "x" << QByteArray("pp\xe9\xa0");
        QTest::newRow("Reset ignores both boxes") << 4 << "abc"
                                                  << "def\n"
                                                  << QByteArray("<");
    }
    void parameters() {
        QFETCH(int, row);
        QFETCH(QString, parameterBox);
        QFETCH(QString, writeData);
        QFETCH(QByteArray, command);
        ConsoleBench bench;
        bench.openPort();
        bench.w().txtParameter->setText(parameterBox);
        bench.w().txtWriteData->setPlainText(writeData);
        send(bench, Button, row);
        QCOMPARE(bench.takeWire(), reference::frame(command));
        QVERIFY(bench.seam.boxes.isEmpty());
    }

    void typedWriteDataLines() {
        // Lines typed with Enter in the write-data box are separated like the initial ones.
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        w.txtWriteData->clear();
        QTest::keyClicks(w.txtWriteData, QStringLiteral("AB"));
        QTest::keyClick(w.txtWriteData, Qt::Key_Return);
        QTest::keyClicks(w.txtWriteData, QStringLiteral("CD"));
        QCOMPARE(bench.takeWire(), QByteArray());
        send(bench, Button, 2);
        QCOMPARE(bench.takeWire(), reference::frame("3AB\x1f"
                                                    "CD"));
    }

    void everyTriggerSendsOneFrame_data() {
        QTest::addColumn<int>("trigger");
        QTest::newRow("button") << int(Button);
        QTest::newRow("double click") << int(DoubleClick);
        QTest::newRow("Enter in the list") << int(EnterInList);
        QTest::newRow("Enter in the parameter box") << int(EnterInParameter);
    }
    void everyTriggerSendsOneFrame() {
        QFETCH(int, trigger);
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        send(bench, Trigger(trigger), 5);
        QCOMPARE(bench.takeWire(), reference::frame(":Prameter"));
        QCOMPARE(w.txtParameter->text(), QStringLiteral("Prameter"));
        // The double click selected the row first, so the message line named it.
        if (trigger == DoubleClick)
            QVERIFY(w.lisCommands->item(5)->isSelected());
    }

    void enterInWriteDataOnlyAddsALine() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        bench.clickRow(1);
        w.txtWriteData->moveCursor(QTextCursor::End);
        QTest::keyClick(w.txtWriteData, Qt::Key_Return);
        QCOMPARE(w.txtWriteData->toPlainText(),
                 QStringLiteral("First data\nSecond data\nThird data\n\n"));
        QCOMPARE(bench.takeWire(), QByteArray());
    }

    void portClosedRefusesEveryTrigger_data() {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<int>("row");
        for (const auto &[name, trigger] :
             {std::pair{"button", Button}, std::pair{"Enter in the list", EnterInList},
              std::pair{"Enter in the parameter box", EnterInParameter}}) {
            QTest::addRow("%s, command", name) << int(trigger) << 1;
            QTest::addRow("%s, heading", name) << int(trigger) << 0;
            QTest::addRow("%s, no selection", name) << int(trigger) << -1;
        }
        QTest::newRow("double click, command") << int(DoubleClick) << 5;
        QTest::newRow("double click, heading") << int(DoubleClick) << 7;
    }
    void portClosedRefusesEveryTrigger() {
        QFETCH(int, trigger);
        QFETCH(int, row);
        ConsoleBench bench;
        frmMain &w = bench.w();
        if (row >= 0)
            bench.clickRow(row);
        const QString message = w.labMessage->text();
        const QString monitor = bench.monitor();
        send(bench, Trigger(trigger), row);
        QCOMPARE(bench.seam.boxes.size(), 1);
        QCOMPARE(bench.seam.boxes[0].prompt,
                 QStringLiteral("Comm port closed! Please open comm port."));
        QCOMPARE(bench.seam.boxes[0].title, QStringLiteral("Setting Error"));
        QVERIFY(bench.seam.boxes[0].icon == Seam::Icon::Exclamation);
        QCOMPARE(bench.takeWire(), QByteArray());
        QCOMPARE(w.labMessage->text(), message);
        QCOMPARE(bench.monitor(), monitor);
        QCOMPARE(w.txtParameter->text(), QStringLiteral("Prameter"));
    }

    void headingWithPortOpenDoesNothing_data() {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<int>("row");
        QTest::newRow("button, first heading") << int(Button) << 0;
        QTest::newRow("Enter, last heading") << int(EnterInList) << 18;
        QTest::newRow("Enter in the parameter box") << int(EnterInParameter) << 11;
        QTest::newRow("double click") << int(DoubleClick) << 7;
    }
    void headingWithPortOpenDoesNothing() {
        QFETCH(int, trigger);
        QFETCH(int, row);
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        const QString message = w.labMessage->text();
        const QString monitor = bench.monitor();
        send(bench, Trigger(trigger), row);
        QCOMPARE(bench.takeWire(), QByteArray());
        QCOMPARE(w.labMessage->text(), message);
        QCOMPARE(bench.monitor(), monitor);
        QVERIFY(bench.seam.boxes.isEmpty());
    }

    void noSelectionSendsTheEmptyCommand() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        // A current row is not a selected row.
        w.lisCommands->selectionModel()->setCurrentIndex(w.lisCommands->model()->index(1, 0),
                                                         QItemSelectionModel::NoUpdate);
        QVERIFY(w.lisCommands->selectedItems().isEmpty());
        send(bench, EnterInList, -1);
        QCOMPARE(bench.takeWire(), QByteArray("\x02\x03\x03"));
        send(bench, Button, -1);
        QCOMPARE(bench.takeWire(), QByteArray("\x02\x03\x03"));
    }

    void selectionShowsTheCommand() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.clickRow(5);
        QCOMPARE(w.labMessage->text(),
                 QStringLiteral("Command : Communication Check (10 digit code)"));
        bench.clickRow(7); // a heading leaves the line
        QCOMPARE(w.labMessage->text(),
                 QStringLiteral("Command : Communication Check (10 digit code)"));
        bench.clickRow(2);
        QCOMPARE(w.labMessage->text(), QStringLiteral("Command : Write (first/second/third)"));
        QVERIFY(bench.seam.boxes.isEmpty());
        QCOMPARE(bench.takeWire(), QByteArray());
    }

    void arrowKeysSelectToo() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        w.lisCommands->setFocus();
        w.lisCommands->setCurrentRow(0, QItemSelectionModel::NoUpdate);
        QTest::keyClick(w.lisCommands, Qt::Key_Down);
        QCOMPARE(w.lisCommands->selectedItems().value(0), w.lisCommands->item(1));
        QCOMPARE(w.labMessage->text(), QStringLiteral("Command : Read"));
        QTest::keyClick(w.lisCommands, Qt::Key_Down);
        QCOMPARE(w.labMessage->text(), QStringLiteral("Command : Write (first/second/third)"));
        QTest::keyClick(w.lisCommands, Qt::Key_Up);
        QTest::keyClick(w.lisCommands, Qt::Key_Up); // the heading
        QCOMPARE(w.labMessage->text(), QStringLiteral("Command : Read"));
    }

    void characterWithoutByteIsNotSent_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("parameterBox");
        QTest::addColumn<QString>("writeData");
        QTest::addColumn<QString>("description");
        QTest::newRow("euro in the parameter box")
            << 5 << "12\u20ac4"
            << "x"
            << "Character \"\u20ac\" (U+20AC) cannot be sent: it has no single-byte code";
        QTest::newRow("CJK in the write data")
            << 9 << "x"
            << "First\n\u65e5\u672c\n"
            << "Character \"\u65e5\" (U+65E5) cannot be sent: it has no single-byte code";
        QTest::newRow("outside the basic plane")
            << 14 << "\U0001F600"
            << "x"
            << "Character \"\U0001F600\" (U+1F600) cannot be sent: it has no single-byte code";
    }
    void characterWithoutByteIsNotSent() {
        QFETCH(int, row);
        QFETCH(QString, parameterBox);
        QFETCH(QString, writeData);
        QFETCH(QString, description);
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        w.txtParameter->setText(parameterBox);
        w.txtWriteData->setPlainText(writeData);
        const QString monitor = bench.monitor();
        send(bench, Button, row);
        QCOMPARE(bench.seam.boxes.size(), 1);
        QCOMPARE(bench.seam.boxes[0].prompt, description);
        QCOMPARE(bench.seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(bench.seam.boxes[0].icon == Seam::Icon::Stop);
        QCOMPARE(bench.takeWire(), QByteArray());
        QCOMPARE(bench.monitor(), monitor);
        // A command that takes nothing from the boxes is not held up by them.
        send(bench, Button, 1);
        QCOMPARE(bench.takeWire(), reference::frame("1"));
    }

    // A frame longer than one monitor line shows, or one that cannot be built as asked, is
    // refused whole, with the reason that kxpz-run gives too; one at the limit goes out whole.
    // Write data with a line too long to pack are not sent as a Write without data.
    void frameTooLongIsNotSent_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("parameter");  // characters in the box of the command
        QTest::addColumn<QString>("end");    // after them in the write-data box
        QTest::addColumn<int>("frame");      // bytes of the frame, STX to block check
        QTest::addColumn<QString>("reason"); // when it is not the frame's length
        QTest::newRow("Communication Check past the limit") << 5 << 40000 << "" << 40004 << "";
        QTest::newRow("Write past the limit") << 2 << 32763 << "" << 32767 << "";
        QTest::newRow("Write of a 32,765-character line")
            << 2 << 32765 << "\n"
            << 0
            << "the write data cannot be packed (Overflow: an occurrence ends at position 32767, "
               "beyond 32766), so the frame would be over the limit of 32766 bytes that one "
               "monitor line shows; nothing was sent";
        QTest::newRow("Write Wait of a 32,765-character line")
            << 9 << 32765 << "\nx\n"
            << 0
            << "the write data cannot be packed (Overflow: an occurrence ends at position 32767, "
               "beyond 32766), so the frame would be over the limit of 32766 bytes that one "
               "monitor line shows; nothing was sent";
        QTest::newRow("Communication Check at the limit") << 5 << 32762 << "" << 32766 << "";
    }
    void frameTooLongIsNotSent() {
        QFETCH(int, row);
        QFETCH(int, parameter);
        QFETCH(QString, end);
        QFETCH(int, frame);
        QFETCH(QString, reason);
        ConsoleBench bench;
        frmMain &w = bench.w();
        bench.openPort();
        w.txtParameter->setText(QString(parameter, u'1'));
        w.txtWriteData->setPlainText(QString(parameter, u'2') + end);
        const QString monitor = bench.monitor();
        send(bench, Button, row);
        if (frame > 0 && frame <= 32766) {
            QByteArray wire;
            QTRY_VERIFY((wire += bench.takeWire()).size() >= frame);
            QCOMPARE(wire.size(), frame);
            QVERIFY(bench.seam.boxes.isEmpty());
            return;
        }
        if (reason.isEmpty())
            reason = QStringLiteral("the frame would be %1 bytes long, over the limit of 32766 "
                                    "bytes that one monitor line shows; nothing was sent")
                         .arg(frame);
        QCOMPARE(bench.seam.boxes.size(), 1);
        QCOMPARE(bench.seam.boxes[0].prompt, reason);
        QCOMPARE(bench.seam.boxes[0].title, QStringLiteral("Warning"));
        QTest::qWait(50);
        QCOMPARE(bench.takeWire(), QByteArray());
        QCOMPARE(bench.monitor(), monitor);
    }

    void getParameterTrapsItsOwnFailure() {
        ConsoleBench bench;
        frmMain &w = bench.w();
        w.txtWriteData->setPlainText(QStringLiteral("\u20ac"));
        QCOMPARE(w.GetParameter("Write"), QByteArray());
        QCOMPARE(bench.seam.boxes.size(), 1);
        QCOMPARE(bench.seam.boxes[0].prompt,
                 QStringLiteral("Character \"\u20ac\" (U+20AC) cannot be sent: it has no "
                                "single-byte code\r\n Please confirm data box"));
        QCOMPARE(bench.seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(bench.seam.boxes[0].icon == Seam::Icon::Stop);
        QCOMPARE(w.GetParameter("Write Wait "), QByteArray()); // exact names only
        QCOMPARE(w.GetParameter("EEPROM Write"), QByteArray("Prameter"));
        QCOMPARE(w.GetParameter("Read"), QByteArray());
    }
};

QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
