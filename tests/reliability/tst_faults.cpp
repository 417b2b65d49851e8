// Faults of the device under the real main window: the device goes away while open (the
// pseudo-terminal's master closed, as when a USB adapter is pulled out), idle and in the middle
// of an exchange; and devices that cannot be opened. The program must neither hang nor crash,
// must say what happened, and must open the port again once a device is back.

#include "PtyPair.h"
#include "Quoted.h"
#include "RecordingSeam.h"
#include "ReferenceFrame.h"
#include "frmMain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <unistd.h>

namespace {
const QString closedStatus = QStringLiteral("Comm port status : closed");
const QString settingError = QStringLiteral("Comm port setting error : ");
const QByteArray goodFrame = QByteArray::fromHex("02413132330372");
const QByteArray badFrame = QByteArray::fromHex("02413132330373");

// The window with Comm 1 mapped to a link that the test points at whatever device it likes,
// the way a udev link names an adapter.
struct Bench {
    Bench() {
        pty = std::make_unique<PtyPair>();
        pointAt(pty->slavePath());
        window = std::make_unique<frmMain>(QMap<qint16, QString>{{1, link}});
        window->show();
        (void)QTest::qWaitForWindowExposed(window.get());
    }
    void pointAt(const QString &target) {
        QFile::remove(link);
        QFile::link(target, link);
    }
    // 8 data bits without parity: a pseudo-terminal takes no other.
    void open() {
        window->menBitlengthValue.at(1)->trigger();
        window->menParityValue.at(2)->trigger();
        window->menCommNo.at(0)->trigger();
    }
    // What the program wrote within ms, while its events go on (it runs on this thread).
    QByteArray wire(int ms) {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && got.isEmpty()) {
            QTest::qWait(10);
            got += pty->read(0, 0);
        }
        return got;
    }
    frmMain &w() { return *window; }
    QString message() const { return window->labMessage->text(); }
    QString status() const { return window->labCommStatus->text(); }
    void verifyClosed() const {
        QVERIFY(!window->MSComm1.PortOpen());
        QCOMPARE(status(), closedStatus);
        QVERIFY(window->menPortOpen->isEnabled());
        QVERIFY(!window->menPortClose->isEnabled());
    }

    QTemporaryDir dir;
    QString link = dir.filePath(QStringLiteral("ttyKX"));
    RecordingSeam seam; // before the window, so it records the boxes
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<frmMain> window;
};
} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void deviceLost_data() {
        QTest::addColumn<QString>("when");
        // The loss is the last news wherever it happens: the transaction that it cuts short
        // ends, but its outcome does not replace the loss on the message line.
        QTest::newRow("idle") << "idle";
        QTest::newRow("awaiting the answer to a command") << "command";
        QTest::newRow("30 ms into the answer to a command") << "answer";
        QTest::newRow("awaiting a resend after NAK") << "resend";
        QTest::newRow("inside the quiet time of a reception") << "reception";
    }
    void deviceLost() {
        QFETCH(QString, when);
        Bench b;
        b.open();
        QVERIFY(b.w().MSComm1.PortOpen());
        QByteArray before; // what the unit sent before it went away
        if (when == "command") {
            b.w().lisCommands->setCurrentRow(1); // Read
            QTimer::singleShot(100, [&] { b.pty->closeMaster(); });
            b.w().cmdSendCommand_Click(); // returns when the transaction has ended
        } else if (when == "answer") {
            // The line goes away 30 ms into the answer: what came is a reception of its own.
            before = "\x02"
                     "ACar";
            b.w().lisCommands->setCurrentRow(1); // Read
            QTimer::singleShot(100, [&] { b.pty->write(before); });
            QTimer::singleShot(130, [&] { b.pty->closeMaster(); });
            b.w().cmdSendCommand_Click();
        } else if (when == "resend") {
            // The unit goes away instead of sending again: the master closes at the NAK, from
            // inside the program's wait for the resend.
            before = badFrame;
            QTimer watch;
            QByteArray heard;
            connect(&watch, &QTimer::timeout, [&] {
                heard += b.pty->read(0, 0);
                if (heard.contains('\x15'))
                    b.pty->closeMaster();
            });
            watch.start(5);
            b.pty->write(badFrame);
            QTRY_VERIFY_WITH_TIMEOUT(!b.w().MSComm1.PortOpen(), 3000);
            QCOMPARE(heard, QByteArray(1, '\x15'));
        } else if (when == "reception") {
            // The unit goes away 20 ms after its last byte, while the program waits out the
            // quiet time that ends the reception.
            before = "\x02"
                     "A12";
            QTimer::singleShot(20, [&] { b.pty->closeMaster(); });
            b.pty->write(before);
        } else {
            b.pty->closeMaster();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!b.w().MSComm1.PortOpen(), 3000);
        // The loss is the last news: it names the device.
        QTRY_COMPARE_WITH_TIMEOUT(
            b.message(), settingError + QStringLiteral("The device %1 went away").arg(b.link),
            3000);
        QVERIFY(!b.w().engine.SendBusy);
        QCOMPARE(b.w().engine.RetryCount, quint8(0));
        b.verifyClosed();
        QCOMPARE(b.seam.boxes.size(), 0); // the lines say it; no failure escapes to a box
        // What arrived before the device went away is in the monitor all the same.
        if (!before.isEmpty())
            QVERIFY2(b.w().txtMonitor->toPlainText().contains(
                         "RD:" + QString::fromLatin1(before.toHex(' ').toUpper())),
                     qPrintable(b.w().txtMonitor->toPlainText().right(200)));

        // The device comes back: the operator opens the port again and the line works.
        b.pty = std::make_unique<PtyPair>();
        b.pointAt(b.pty->slavePath());
        b.w().menCommNo.at(0)->trigger();
        QVERIFY(b.w().MSComm1.PortOpen());
        QCOMPARE(b.message(), QStringLiteral("Comm port open complete"));
        b.pty->write(goodFrame);
        QCOMPARE(b.wire(2000), QByteArray(1, '\x06'));
    }

    void openRefused_data() {
        QTest::addColumn<QString>("device");
        QTest::newRow("no such device") << "missing";
        QTest::newRow("a plain file, not a serial port") << "file";
        QTest::newRow("held by another program") << "held";
        QTest::newRow("no permission") << "permission";
        QTest::newRow("a path too long to exist") << "too long";
        QTest::newRow("a link to a path too long to exist") << "link too long";
    }
    void openRefused() {
        QFETCH(QString, device);
        Bench b;
        QSerialPort holder;
        QString expected; // the description, where the row knows it exactly
        const QString file = b.dir.filePath(QStringLiteral("plain"));
        if (device == "missing") {
            b.pointAt(b.dir.filePath(QStringLiteral("nothing-here")));
        } else if (device == "file") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a tty");
            f.close();
            b.pointAt(file);
        } else if (device == "held") {
            // Held through the device's own path while the window opens it through a link.
            holder.setPortName(b.pty->slavePath());
            QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        } else if (device == "too long" || device == "link too long") {
            // One name of 300 characters: more than any file system holds.
            const QString tooLong = b.dir.filePath(QString(300, u'x'));
            if (device == "too long")
                b.w().MSComm1.SetDeviceMap({{1, tooLong}});
            else
                b.pointAt(tooLong);
            // A message quotes at most 80 characters of the name, then its length.
            expected =
                Quoted(device == "too long" ? tooLong : b.link, false) + ": File name too long";
        } else {
            // Root passes every mode bit, so a file with mode 000 stops only others. For root,
            // a read-only kernel attribute refuses opening for writing.
            QString target = file;
            if (::geteuid() == 0) {
                target = QStringLiteral("/sys/kernel/uevent_seqnum");
            } else {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.close();
                QFile::setPermissions(file, {});
            }
            QFile probe(target);
            if (probe.open(QIODevice::ReadWrite)) {
                QTest::qSkip("no file here refuses opening for writing", __FILE__, __LINE__);
                return;
            }
            b.pointAt(target);
        }
        b.open();
        b.verifyClosed();
        QVERIFY2(b.message().startsWith(settingError), qPrintable(b.message()));
        const QString description = b.message().mid(settingError.size());
        QVERIFY2(description.size() > 3, qPrintable(b.message()));
        if (!expected.isEmpty())
            QCOMPARE(description, expected);
        QCOMPARE(b.seam.boxes.size(), 1);
        QCOMPARE(b.seam.boxes[0].title, QStringLiteral("Warning"));
        QCOMPARE(b.seam.boxes[0].prompt, description);
        qInfo("%s: %s", qPrintable(device), qPrintable(description));
    }
};

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
