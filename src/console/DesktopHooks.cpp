#include "DesktopHooks.h"

#include <QApplication>
#include <QMessageBox>

void DesktopHooks::MsgBox(const QString &prompt, const QString &title, Seam::Icon icon) {
    QString text = prompt;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(icon == Seam::Icon::Stop ? QMessageBox::Critical : QMessageBox::Warning, title,
                    text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void DesktopHooks::Beep() {
    QApplication::beep();
}
