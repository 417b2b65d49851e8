// From the command list to the frame on the line: the send sequence, the parameter of a
// command, and the triggers that start a send.

#include "Catalogue.h"
#include "CommandString.h"
#include "Failure.h"
#include "Seam.h"
#include "SendableText.h"
#include "frmMain.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

QByteArray frmMain::SelectedRowText() const {
    // The selection, not the current row: the list makes its first row current on focus
    // without selecting it, and that row is not chosen.
    const QList<QListWidgetItem *> selected = lisCommands->selectedItems();
    return selected.isEmpty() ? QByteArray() : selected.first()->text().toLatin1();
}

void frmMain::cmdSendCommand_Click() {
    Trapped([this] {
        if (!MSComm1.PortOpen()) {
            Seam::MsgBox(QStringLiteral("Comm port closed! Please open comm port."),
                         QStringLiteral("Setting Error"), Seam::Icon::Exclamation);
            return;
        }
        const QByteArray row = SelectedRowText();
        if (row.startsWith('-'))
            return;
        const QByteArray name = Catalogue::CommandName(row);
        const Catalogue::Command *entry = Catalogue::Find(name);
        QByteArray parameterText;
        // A character without a byte, write data that cannot be packed or a frame that no
        // monitor line could show stop the send here, in this trap, before anything goes out:
        // GetParameter's own trap would go on and send the command without its data.
        if (entry && entry->parameter != Catalogue::Parameter::None)
            parameterText = Catalogue::LineBytes(entry->parameter == Catalogue::Parameter::WriteData
                                                     ? BoxText(txtWriteData)
                                                     : txtParameter->text());
        engine.SendProcess(Catalogue::CommandFrame(entry, parameterText));
    });
}

QByteArray frmMain::GetParameter(const QByteArray &commandName) {
    try {
        switch (Catalogue::ParameterOf(commandName)) {
        case Catalogue::Parameter::WriteData:
            return Catalogue::PackWriteData(Catalogue::LineBytes(BoxText(txtWriteData)));
        case Catalogue::Parameter::ParameterBox:
            return Catalogue::LineBytes(txtParameter->text());
        case Catalogue::Parameter::None:
            break;
        }
        return QByteArray();
    } catch (const std::exception &e) {
        Seam::MsgBox(DescribeFailure(e) + QStringLiteral("\r\n Please confirm data box"),
                     QStringLiteral("Warning"), Seam::Icon::Stop);
        return QByteArray();
    }
}

void frmMain::lisCommands_Click() {
    const QByteArray row = SelectedRowText();
    if (!row.startsWith('-'))
        SetMessage("Command : " + row);
}

void frmMain::lisCommands_DblClick() {
    cmdSendCommand_Click();
}

void frmMain::lisCommands_KeyPress(qint16 &KeyAscii) {
    if (KeyAscii == 13)
        cmdSendCommand_Click();
}

void frmMain::txtParameter_KeyPress(qint16 &KeyAscii) {
    if (KeyAscii == 13) {
        KeyAscii = 0;
        cmdSendCommand_Click();
    }
}

bool frmMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress || (watched != lisCommands && watched != txtParameter))
        return QMainWindow::eventFilter(watched, event);
    // A key press event is a character: Enter is 13, other keys count when they type exactly
    // one character. Keys without a character (arrows, function keys) raise none.
    const auto *key = static_cast<QKeyEvent *>(event);
    qint16 KeyAscii;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        KeyAscii = 13;
    else if (key->text().size() == 1)
        KeyAscii = qint16(key->text().at(0).unicode());
    else
        return false;
    if (watched == lisCommands)
        lisCommands_KeyPress(KeyAscii);
    else
        txtParameter_KeyPress(KeyAscii);
    return KeyAscii == 0; // cancelled: the control never sees the key
}
