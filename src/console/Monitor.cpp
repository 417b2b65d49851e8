// The monitor pane: appending lines, the view switch, Clear, the About banner, and Exit.

#include "ConsoleTexts.h"
#include "Seam.h"
#include "WidgetText.h"
#include "frmMain.h"
#include "modFunction.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>

#include <exception>

namespace {
// Runs one step of ShowMonitor. A failed step empties the monitor and runs once more from its
// beginning; a second failure drops the line, so a step that always fails cannot loop.
template <typename Step> bool recoverableStep(frmMain &window, int step, Step &&body) {
    for (int attempt = 0;; ++attempt) {
        try {
            if (window.MonitorStepProbe)
                window.MonitorStepProbe(step);
            body();
            return true;
        } catch (const std::exception &) {
            if (attempt > 0)
                return false;
            window.txtMonitor->clear();
        }
    }
}
} // namespace

void frmMain::ShowMonitor(const QByteArray &Source, const QByteArray &Mode) {
    QByteArray line;
    if (Mode.isEmpty()) {
        line = Source;
    } else if (!recoverableStep(*this, 2, [&] {
                   const QString view =
                       optASCII->isChecked() ? QStringLiteral("ASCII") : QStringLiteral("HEX");
                   line = Mode + modFunction::ConvertDisplay(Source, view);
               })) {
        return;
    }
    // Only the end of the document is touched, so a long monitor costs nothing per line.
    if (!recoverableStep(*this, 3, [&] {
            QTextCursor caret = txtMonitor->textCursor();
            caret.movePosition(QTextCursor::End);
            txtMonitor->setTextCursor(caret);
        }))
        return;
    recoverableStep(*this, 4, [&] {
        QTextCursor caret = txtMonitor->textCursor();
        caret.insertText(QLatin1Char('\n') +
                         (Mode.isEmpty() ? WidgetText(line) : TrafficLineText(line)));
        txtMonitor->setTextCursor(caret);
    });
}

void frmMain::SetMessage(const QByteArray &caption) {
    if (lossShown)
        return;
    labMessage->setText(WidgetText(caption));
}

void frmMain::cmdClearMonitor_Click() {
    txtMonitor->setPlainText(QString());
}

void frmMain::optASCII_Click() {
    ShowMonitor(ConsoleTexts::NextAsciiMode, QByteArray());
}

void frmMain::optHEX_Click() {
    ShowMonitor(ConsoleTexts::NextHexMode, QByteArray());
}

void frmMain::menExit_Click() {
    // The program ends at once, without its close event: the record says so first.
    recorder.Ended(QStringLiteral("kxpz-demo"));
    Seam::EndProgram();
}

void frmMain::menAboutSoftware_Click() {
    ShowMonitor(ConsoleTexts::AboutBanner(AppTitle, AppVersion, AppDate), QByteArray());
}
