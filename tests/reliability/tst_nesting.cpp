// Sends started while transactions wait, in the real window on a pseudo-terminal. Each runs
// inside the wait of the one before, on the same stack: against a silent unit, thousands of
// requests that come faster than the one-second waits end must neither crash the program nor
// lose count. Below the nesting bound everything stays as it always was.

#include "PtyPair.h"
#include "RecordingSeam.h"
#include "frmMain.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace {
enum Route { ListEnter, ParameterEnter, ButtonClick, ListDoubleClick };
const int ReadRow = 1;
const QByteArray readFrame = QByteArray::fromHex("02310332");
const QByteArray readAnswer = QByteArray::fromHex("02413132330372"); // "A123", intact
const QString readLine = QStringLiteral("SD:02 31 03 32");
const QString noResponse = QStringLiteral("Status : Communication error.  No response");

int count(const QString &text, const QString &part) {
    return int(text.count(part));
}

// The window with Comm 1 open on the slave and the Read row selected; the test is the unit on
// the master: silent unless told to answer the Read frame. The monitor's probe notes every
// traffic line with the transaction depth and the stack position at that point.
struct Bench {
    Bench() : window(QMap<qint16, QString>{{1, pty.slavePath()}}) {
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        window.menBitlengthValue.at(1)->trigger(); // 8 bits, no parity: all a pty takes
        window.menParityValue.at(2)->trigger();
        window.menCommNo.at(0)->trigger();
        window.lisCommands->setCurrentRow(ReadRow);
        window.MonitorStepProbe = [this](int step) {
            if (step != 2) // step 2 runs for traffic lines only
                return;
            deepest = std::max(deepest, window.engine.TransactionDepth);
            stack.append(quintptr(__builtin_frame_address(0)));
        };
        line.setInterval(2);
        QObject::connect(&line, &QTimer::timeout, [this] {
            const QByteArray got = pty.read(0, 0);
            wire += got;
            if (answering && got == readFrame)
                pty.write(readAnswer);
        });
        line.start();
        seam.clear();
    }

    // One send request through the event queue, the way the window system delivers it.
    void post(Route route) {
        const auto key = [](QObject *to) {
            QCoreApplication::postEvent(
                to, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r"));
            QCoreApplication::postEvent(
                to, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r"));
        };
        const auto mouse = [](QWidget *to, QEvent::Type type, const QPoint &at) {
            const Qt::MouseButtons held =
                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            QCoreApplication::postEvent(to, new QMouseEvent(type, at, to->mapToGlobal(at),
                                                            Qt::LeftButton, held, Qt::NoModifier));
        };
        switch (route) {
        case ListEnter:
            key(window.lisCommands);
            break;
        case ParameterEnter:
            key(window.txtParameter);
            break;
        case ButtonClick: {
            const QPoint at = window.cmdSendCommand->rect().center();
            mouse(window.cmdSendCommand, QEvent::MouseButtonPress, at);
            mouse(window.cmdSendCommand, QEvent::MouseButtonRelease, at);
            break;
        }
        case ListDoubleClick: {
            QWidget *viewport = window.lisCommands->viewport();
            const QPoint at =
                window.lisCommands->visualItemRect(window.lisCommands->item(ReadRow)).center();
            mouse(viewport, QEvent::MouseButtonPress, at);
            mouse(viewport, QEvent::MouseButtonRelease, at);
            mouse(viewport, QEvent::MouseButtonDblClick, at);
            mouse(viewport, QEvent::MouseButtonRelease, at);
            break;
        }
        }
    }

    // Waits until every transaction has ended and the line has nothing more to say.
    bool settled(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QTest::qWait(50);
            if (window.engine.TransactionDepth == 0 && !window.engine.SendBusy) {
                QTest::qWait(100);
                return true;
            }
        }
        return false;
    }

    // Stack per level: the probe's position in the first and the deepest send, over the levels
    // between them (the first traffic lines are the sends, one level deeper each).
    double stackPerLevel(int levels) const {
        if (levels < 2 || stack.size() < levels)
            return 0;
        return double(stack.first() - stack.at(levels - 1)) / (levels - 1);
    }

    QString monitor() const { return window.txtMonitor->toPlainText(); }

    RecordingSeam seam; // before the window, so it records the boxes
    PtyPair pty;
    frmMain window;
    QTimer line;
    QByteArray wire;
    bool answering = false;
    int deepest = 0;
    QList<quintptr> stack;
};

const char *routeName(int route) {
    static const char *const names[] = {"Enter in the list", "Enter in the parameter box",
                                        "Send Command clicks", "double clicks in the list"};
    return names[route];
}
} // namespace

class TestNesting : public QObject {
    Q_OBJECT
private slots:
    void init() { QCoreApplication::processEvents(); }

    // Three quick sends: each inside the wait of the one before, one frame each, as always.
    void fewQuickSendsNest_data() {
        QTest::addColumn<int>("route");
        for (int route : {ListEnter, ParameterEnter, ButtonClick, ListDoubleClick})
            QTest::newRow(routeName(route)) << route;
    }
    void fewQuickSendsNest() {
        QFETCH(int, route);
        Bench b;
        QVERIFY(b.window.MSComm1.PortOpen());
        const QString before = b.monitor();
        const QString parameter = b.window.txtParameter->text();
        // 20 ms apart: each comes while the ones before wait for their answers.
        int posted = 0;
        QTimer source;
        source.setInterval(20);
        QObject::connect(&source, &QTimer::timeout, [&] {
            b.post(Route(route));
            if (++posted == 3)
                source.stop();
        });
        source.start();
        QTRY_COMPARE_WITH_TIMEOUT(posted, 3, 5000);
        QVERIFY(b.settled(10000));
        QCOMPARE(b.wire, readFrame + readFrame + readFrame);
        QCOMPARE(b.monitor(), before + "\n" + readLine + "\n" + readLine + "\n" + readLine);
        QCOMPARE(b.deepest, 3); // nested, not refused and not queued
        QCOMPARE(b.window.labMessage->text(), noResponse);
        QCOMPARE(b.seam.beeps, 3);
        QCOMPARE(b.seam.boxes.size(), 0);
        QCOMPARE(b.window.txtParameter->text(), parameter); // Enter typed nothing there
    }

    // Thousands of requests against a silent unit, faster than the waits end.
    void floodOfSendsIsBounded_data() {
        QTest::addColumn<int>("route");
        QTest::addColumn<int>("requests");
        QTest::newRow(routeName(ListEnter)) << int(ListEnter) << 6000;
        QTest::newRow(routeName(ParameterEnter)) << int(ParameterEnter) << 5000;
        QTest::newRow(routeName(ButtonClick)) << int(ButtonClick) << 4000;
        QTest::newRow(routeName(ListDoubleClick)) << int(ListDoubleClick) << 3000;
    }
    void floodOfSendsIsBounded() {
        QFETCH(int, route);
        QFETCH(int, requests);
        const int bound = Engine::MaxTransactionDepth;
        Bench b;
        QVERIFY(b.window.MSComm1.PortOpen());
        // A burst every millisecond for about a second and a half, so that the requests pile up
        // at the bound, and more come while the waits unwind.
        int posted = 0;
        QTimer source;
        source.setInterval(1);
        QObject::connect(&source, &QTimer::timeout, [&] {
            for (int i = 0; i < 4 && posted < requests; ++i, ++posted)
                b.post(Route(route));
            if (posted == requests)
                source.stop();
        });
        source.start();
        QTRY_VERIFY_WITH_TIMEOUT(posted == requests, 60000);
        QVERIFY(b.settled(60000));

        const int accepted = count(b.monitor(), readLine);
        qInfo("%d requests, %d sends accepted, deepest nesting %d; stack per level %.0f bytes",
              requests, accepted, b.deepest, b.stackPerLevel(std::min(accepted, bound)));
        QCOMPARE(b.deepest, bound);
        QVERIFY2(accepted >= bound, qPrintable(QString::number(accepted)));
        QCOMPARE(b.wire, readFrame.repeated(accepted)); // one whole frame per accepted send
        // Every accepted send ends without an answer (one beep), every refused one beeps only.
        QCOMPARE(b.seam.beeps, requests);
        QCOMPARE(b.seam.boxes.size(), 0);
        QCOMPARE(b.window.labMessage->text(), noResponse);

        // The unit answers again: a Read goes out as one frame and completes.
        b.wire.clear();
        b.answering = true;
        b.window.cmdSendCommand->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.window.labMessage->text(),
                                  QStringLiteral("Status : Read response"), 5000);
        QVERIFY(b.settled(5000));
        QCOMPARE(b.wire, readFrame);
        // The answer to a command gets no acknowledgement.
        QVERIFY(b.monitor().endsWith("\n" + readLine + "\nRD:02 41 31 32 33 03 72"));
    }

    // At the bound the send is refused before anything happens: no line, no frame, no box, the
    // status kept; a data frame from the unit is shown but neither examined nor answered.
    void atTheBoundNothingStarts() {
        Bench b;
        QVERIFY(b.window.MSComm1.PortOpen());
        b.window.SetMessage("Status : kept");
        const QString before = b.monitor();
        b.window.engine.TransactionDepth = Engine::MaxTransactionDepth;
        b.window.cmdSendCommand->click();
        QTest::qWait(100);
        QCOMPARE(b.wire, QByteArray());
        QCOMPARE(b.monitor(), before);
        QCOMPARE(b.seam.beeps, 1);
        QCOMPARE(b.seam.boxes.size(), 0);
        QCOMPARE(b.window.labMessage->text(), QStringLiteral("Status : kept"));

        b.pty.write(readAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(b.monitor(), before + "\nRD:02 41 31 32 33 03 72", 3000);
        QTest::qWait(300);
        QCOMPARE(b.wire, QByteArray()); // no ACK
        QCOMPARE(b.seam.beeps, 2);
        QCOMPARE(b.seam.boxes.size(), 0);
        QCOMPARE(b.window.labMessage->text(), QStringLiteral("Status : kept"));

        // One level below, both go on as always.
        b.window.engine.TransactionDepth = Engine::MaxTransactionDepth - 1;
        b.pty.write(readAnswer);
        QTRY_COMPARE_WITH_TIMEOUT(b.wire, QByteArray(1, '\x06'), 3000);
        QCOMPARE(b.window.labMessage->text(), QStringLiteral("Status : Read response"));
        b.wire.clear();
        b.answering = true;
        b.window.cmdSendCommand->click();
        QTRY_COMPARE_WITH_TIMEOUT(b.wire, readFrame, 3000);
        QCOMPARE(b.window.engine.TransactionDepth, Engine::MaxTransactionDepth - 1);
        b.window.engine.TransactionDepth = 0;
    }
};

QTEST_MAIN(TestNesting)
#include "tst_nesting.moc"
