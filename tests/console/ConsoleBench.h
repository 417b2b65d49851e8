#pragma once
// The real main window on a pseudo-terminal, shown offscreen, with message boxes recorded.
// The test's side of the line answers ACK to everything the program sends, so a transaction
// ends at once instead of waiting for its answer time.

#include "PtyPair.h"
#include "RecordingSeam.h"
#include "frmMain.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <utility>

class ConsoleBench {
public:
    ConsoleBench()
        : window(std::make_unique<frmMain>(QMap<qint16, QString>{{1, pty.slavePath()}})) {
        line.setInterval(5);
        QObject::connect(&line, &QTimer::timeout, [this] { pump(); });
        line.start();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("main window not exposed");
    }

    frmMain &w() { return *window; }

    template <typename T> T *control(const char *name) {
        return window->findChild<T *>(QLatin1String(name));
    }

    // Opens Comm 1 at the start-up settings, as the operator does.
    void openPort() {
        window->menCommNo.at(0)->trigger();
        if (!window->MSComm1.PortOpen())
            qWarning("Comm 1 did not open: %s", qPrintable(window->labMessage->text()));
    }

    // Everything the program has put on the line since the last call.
    QByteArray takeWire() {
        QTest::qWait(30);
        pump();
        return std::exchange(wire, QByteArray());
    }

    // Selects a row with a mouse click, as the operator does.
    void clickRow(int row) {
        QListWidget *list = window->lisCommands;
        list->scrollToItem(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    void doubleClickRow(int row) {
        QListWidget *list = window->lisCommands;
        list->scrollToItem(list->item(row));
        // The sequence a real double click gives: press, release, double click, release.
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    }

    QString monitor() const { return window->txtMonitor->toPlainText(); }

    RecordingSeam seam; // installed before the window exists
    PtyPair pty;

private:
    void pump() {
        const QByteArray bytes = pty.read(0, 0);
        if (bytes.isEmpty())
            return;
        wire += bytes;
        pty.write(QByteArray(1, '\x06'));
    }

    std::unique_ptr<frmMain> window;
    QTimer line;
    QByteArray wire;
};
