// Bad operator input through the real window: a huge parameter, NUL and control characters,
// characters without a single-byte code. Each gives its specified frame, byte for byte on the
// line, or a clear error with nothing on the line at all: never a part of a frame.

#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ReferenceFrame.h"
#include "frmMain.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

namespace {
enum Row { CommunicationCheck = 5, Write = 2 };

// The window on a pseudo-terminal; the unit takes whatever comes and answers ACK once the
// line has been quiet for 30 ms after a write, so a transaction ends at once.
struct Bench {
    Bench() : window(QMap<qint16, QString>{{1, pty.slavePath()}}) {
        pump.setInterval(5);
        QObject::connect(&pump, &QTimer::timeout, [this] {
            const QByteArray got = pty.read(0, 0);
            if (!got.isEmpty()) {
                wire += got;
                quiet.start();
            } else if (quiet.isValid() && quiet.elapsed() > 30) {
                quiet.invalidate();
                pty.write(QByteArray(1, '\x06'));
            }
        });
        pump.start();
        window.menBitlengthValue.at(1)->trigger(); // 8 bits, no parity: all a pty takes
        window.menParityValue.at(2)->trigger();
        window.menCommNo.at(0)->trigger();
    }
    void send(int row) {
        window.lisCommands->setCurrentRow(row);
        window.cmdSendCommand_Click();
        QTest::qWait(100);
    }

    RecordingSeam seam;
    PtyPair pty;
    frmMain window;
    QTimer pump;
    QElapsedTimer quiet;
    QByteArray wire;
};

QByteArray framed(const QByteArray &command) {
    return reference::frame(command, reference::Framing::current());
}
} // namespace

class TestOperatorInput : public QObject {
    Q_OBJECT
private slots:
    void sentWhole_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("writeData");
        QTest::addColumn<QByteArray>("command");
        const QString nul(1, QChar(0));
        QTest::newRow("parameter of 32,000 characters")
            << int(CommunicationCheck) << QString(32000, u'7') << QString()
            << ":" + QByteArray(32000, '7');
        QTest::newRow("NUL and control characters in the parameter")
            << int(CommunicationCheck) << "a" + nul + "b\x01\x1b[\t\x7f" << QString()
            << QByteArray(":a\0b\x01\x1b[\t\x7f", 9);
        QTest::newRow("NUL and control characters in the write data")
            << int(Write) << QString() << "x" + nul + "\x01\x04\x1f\x7f\nsecond\n\n"
            << QByteArray("3x\0\x01\x04\x1f\x7f\x1fsecond", 14);
        QTest::newRow("Latin-1 letters")
            << int(CommunicationCheck) << QStringLiteral("\u00e9\u00ff") << QString()
            << QByteArray(":\xe9\xff");
    }
    void sentWhole() {
        QFETCH(int, row);
        QFETCH(QString, parameter);
        QFETCH(QString, writeData);
        QFETCH(QByteArray, command);
        Bench b;
        QVERIFY(b.window.MSComm1.PortOpen());
        b.window.txtParameter->setText(parameter);
        QCOMPARE(b.window.txtParameter->text(), parameter); // no length limit of the box
        b.window.txtWriteData->setPlainText(writeData);
        b.send(row);
        QTRY_COMPARE_WITH_TIMEOUT(b.wire.size(), framed(command).size(), 5000);
        QCOMPARE(b.wire, framed(command));
        QCOMPARE(b.seam.boxes.size(), 0);
        QCOMPARE(b.window.labMessage->text(), QStringLiteral("Status : Command and response OK"));
    }

    void refusedWhole_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("writeData");
        QTest::addColumn<QString>("boxStart");
        QTest::newRow("parameter of 40,000 characters")
            << int(CommunicationCheck) << QString(40000, u'7') << QString()
            << "the frame would be 40004 bytes long, over the limit of 32766 bytes";
        QTest::newRow("Cyrillic in the parameter")
            << int(CommunicationCheck) << QStringLiteral("ab\u0416") << QString()
            << QStringLiteral("Character \"\u0416\" (U+0416)");
        QTest::newRow("euro sign in the write data")
            << int(Write) << QString() << QStringLiteral("first\nsecond \u20ac\n")
            << QStringLiteral("Character \"\u20ac\" (U+20AC)");
        QTest::newRow("emoji in the write data")
            << int(Write) << QString() << QStringLiteral("\U0001F600") << "Character";
    }
    void refusedWhole() {
        QFETCH(int, row);
        QFETCH(QString, parameter);
        QFETCH(QString, writeData);
        QFETCH(QString, boxStart);
        Bench b;
        QVERIFY(b.window.MSComm1.PortOpen());
        b.window.txtParameter->setText(parameter);
        QCOMPARE(b.window.txtParameter->text(), parameter);
        b.window.txtWriteData->setPlainText(writeData);
        b.send(row);
        QTest::qWait(200);
        QCOMPARE(b.wire, QByteArray()); // not one byte of a frame
        QCOMPARE(b.seam.boxes.size(), 1);
        QCOMPARE(b.seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY2(b.seam.boxes[0].prompt.startsWith(boxStart), qPrintable(b.seam.boxes[0].prompt));
        QVERIFY(!b.window.engine.SendBusy);
        // The line still works: the next command goes out whole.
        b.window.txtParameter->setText(QStringLiteral("ok"));
        b.send(CommunicationCheck);
        QTRY_COMPARE_WITH_TIMEOUT(b.wire, framed(":ok"), 3000);
    }
};

QTEST_MAIN(TestOperatorInput)
#include "tst_operator_input.moc"
