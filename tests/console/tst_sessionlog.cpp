// The window's session log: what the monitor shows of the traffic, in hex whatever the view,
// the port's opens and closes and the status texts, each on a stamped line, in order.

#include "PtyPair.h"
#include "RecordingSeam.h"
#include "SessionLog.h"
#include "UnitSim.h"
#include "WidgetText.h"
#include "frmMain.h"
#include "modFunction.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
struct Entry {
    QDateTime when;
    QString text;
};

QList<Entry> ReadLog(const QString &path) {
    QFile file(path);
    QList<Entry> entries;
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    static const QRegularExpression line(QStringLiteral(
        "^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d) (.*)$"));
    for (const QByteArray &raw : file.readAll().split('\n')) {
        if (raw.isEmpty())
            continue;
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
        entries.append(
            {m.hasMatch() ? QDateTime::fromString(m.captured(1), Qt::ISODateWithMs) : QDateTime(),
             m.hasMatch() ? m.captured(2) : QStringLiteral("unstamped: ") + raw});
    }
    return entries;
}

// The monitor's rendering of a logged traffic line "SD:02 31": in the HEX view the log line
// itself, in the ASCII view the text of the same bytes.
QString AsMonitorShows(const QString &logged, bool ascii) {
    const QString prefix = logged.left(3);
    const QByteArray bytes = QByteArray::fromHex(logged.mid(3).toLatin1());
    return prefix + TrafficLineText(modFunction::ConvertDisplay(
                        bytes, ascii ? QStringLiteral("ASCII") : QStringLiteral("HEX")));
}
} // namespace

class TestSessionLog : public QObject {
    Q_OBJECT
private slots:
    // Open, Read, a swipe answered with ACK, Read in the ASCII view, close.
    void sessionLinesEqualTheMonitor() {
        RecordingSeam seam;
        PtyPair pty;
        UnitSimThread unit(UnitConfig{}, pty.master());
        QTemporaryDir dir;
        const QString path = dir.filePath("session.log");
        Record::SessionLog log;
        QVERIFY(log.Open(path));
        frmMain w(QMap<qint16, QString>{{1, pty.slavePath()}});
        w.SetSessionLog(&log);
        w.show();
        const QDateTime start = QDateTime::currentDateTime().addMSecs(-1);

        w.menCommNo.at(0)->trigger();
        QVERIFY(w.MSComm1.PortOpen());
        w.lisCommands->setCurrentRow(1);
        w.cmdSendCommand->click();
        QCOMPARE(w.labMessage->text(), QStringLiteral("Status : Read response"));
        unit.swipe();
        QTRY_COMPARE(w.txtMonitor->toPlainText().count(QStringLiteral("\nSD:06")), 1);
        QTRY_COMPARE(w.labMessage->text(), QStringLiteral("Status : Read response"));
        QTest::qWait(200);
        w.optASCII->click();
        QVERIFY(w.optASCII->isChecked());
        w.cmdSendCommand->click();
        QCOMPARE(w.labMessage->text(), QStringLiteral("Status : Read response"));
        w.menPortClose->trigger();
        QVERIFY(!w.MSComm1.PortOpen());

        // The monitor's traffic lines, each with the view it was shown in.
        QStringList shown;
        QList<bool> inAscii;
        bool ascii = false;
        for (const QString &line : w.txtMonitor->toPlainText().split('\n')) {
            if (line.startsWith(QStringLiteral("------------Next ASCII")))
                ascii = true;
            if (line.startsWith(QStringLiteral("SD:")) || line.startsWith(QStringLiteral("RD:"))) {
                shown << line;
                inAscii << ascii;
            }
        }
        QCOMPARE(shown.size(), 6); // SD RD, RD SD:06, SD RD

        const QList<Entry> entries = ReadLog(path);
        QStringList traffic, others;
        for (const Entry &e : entries) {
            QVERIFY2(e.when.isValid(), qPrintable(e.text));
            if (e.text.startsWith(QStringLiteral("SD:")) ||
                e.text.startsWith(QStringLiteral("RD:")))
                traffic << e.text;
            else
                others << e.text;
        }
        QCOMPARE(traffic.size(), shown.size());
        for (qsizetype i = 0; i < traffic.size(); ++i) {
            // hex, whatever the view
            QVERIFY2(QRegularExpression(QStringLiteral("^[SR]D:[0-9A-F]{2}( [0-9A-F]{2})*$"))
                         .match(traffic[i])
                         .hasMatch(),
                     qPrintable(traffic[i]));
            QCOMPARE(AsMonitorShows(traffic[i], inAscii[i]), shown[i]);
        }
        QCOMPARE(traffic.first(), QStringLiteral("SD:02 31 03 32"));
        QVERIFY(inAscii.last());
        QCOMPARE(others, (QStringList{"Open " + pty.slavePath() + " 9600,e,7,1",
                                      "Status : Read response", "Status : Read response",
                                      "Status : Read response", "Close " + pty.slavePath()}));
        // Open first, Close last, the stamps never go back and lie within the session.
        QVERIFY(entries.first().text.startsWith(QStringLiteral("Open ")));
        QVERIFY(entries.last().text.startsWith(QStringLiteral("Close ")));
        for (qsizetype i = 1; i < entries.size(); ++i)
            QVERIFY(entries[i - 1].when <= entries[i].when);
        QVERIFY(entries.first().when >= start);
        QVERIFY(entries.last().when > entries.first().when);
        QVERIFY(entries.last().when <= QDateTime::currentDateTime());
    }

    // Every change of settings while open is a close and an open with the new settings.
    void reopenIsLogged() {
        RecordingSeam seam;
        PtyPair pty;
        QTemporaryDir dir;
        Record::SessionLog log;
        QVERIFY(log.Open(dir.filePath("s.log")));
        frmMain w(QMap<qint16, QString>{{1, pty.slavePath()}});
        w.SetSessionLog(&log);
        w.menCommNo.at(0)->trigger();
        w.menBaudrateValue.at(4)->trigger();
        w.close();
        QStringList texts;
        for (const Entry &e : ReadLog(dir.filePath("s.log")))
            texts << e.text;
        const QString device = pty.slavePath();
        QCOMPARE(texts, (QStringList{"Open " + device + " 9600,e,7,1", "Close " + device,
                                     "Open " + device + " 19200,e,7,1", "Close " + device,
                                     "End kxpz-demo"}));
    }

    // A device that goes away closes the port: that is a close of the session too.
    void lostDeviceIsLoggedClosed() {
        RecordingSeam seam;
        PtyPair pty;
        QTemporaryDir dir;
        Record::SessionLog log;
        QVERIFY(log.Open(dir.filePath("s.log")));
        frmMain w(QMap<qint16, QString>{{1, pty.slavePath()}});
        w.SetSessionLog(&log);
        w.menCommNo.at(0)->trigger();
        QVERIFY(w.MSComm1.PortOpen());
        pty.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!w.MSComm1.PortOpen(), 5000);
        QStringList texts;
        for (const Entry &e : ReadLog(dir.filePath("s.log")))
            texts << e.text;
        QCOMPARE(texts, (QStringList{"Open " + pty.slavePath() + " 9600,e,7,1",
                                     "Close " + pty.slavePath()}));
    }

    // A failed open is recorded with its device and reason, and Exit, which ends the program
    // without a close event, still ends the record with End.
    void failedOpenAndEndAreLogged() {
        RecordingSeam seam;
        QTemporaryDir dir;
        Record::SessionLog log;
        QVERIFY(log.Open(dir.filePath("s.log")));
        frmMain w(QMap<qint16, QString>{{2, QStringLiteral("/nonexistent/ttyKX")}});
        w.SetSessionLog(&log);
        w.menCommNo.at(1)->trigger();
        QVERIFY(!w.MSComm1.PortOpen());
        w.menExit->trigger();
        QCOMPARE(seam.endRequests, 1);
        QStringList texts;
        for (const Entry &e : ReadLog(dir.filePath("s.log")))
            texts << e.text;
        QCOMPARE(texts, (QStringList{"Cannot open /nonexistent/ttyKX: No such file or directory",
                                     "End kxpz-demo"}));
    }

    // Without a log nothing is written; the window works the same.
    void noLogNoFile() {
        RecordingSeam seam;
        PtyPair pty;
        frmMain w(QMap<qint16, QString>{{1, pty.slavePath()}});
        w.menCommNo.at(0)->trigger();
        w.ShowMonitor("\x06", "SD:");
        QVERIFY(w.txtMonitor->toPlainText().endsWith(QStringLiteral("\nSD:06")));
    }

    // A log that stops taking lines is closed at the first lost line; the session goes on.
    void failedWriteStopsTheLogOnly() {
        RecordingSeam seam;
        PtyPair pty;
        Record::SessionLog log;
        QVERIFY(log.Open(QStringLiteral("/dev/full")));
        frmMain w(QMap<qint16, QString>{{1, pty.slavePath()}});
        w.SetSessionLog(&log);
        w.menCommNo.at(0)->trigger();
        QVERIFY(w.MSComm1.PortOpen());
        QVERIFY(!log.IsOpen());
        QCOMPARE(log.Error(), QStringLiteral("/dev/full: No space left on device"));
        w.engine.SendProcess(modFunction::MakeFrame("1"));
        QVERIFY(w.txtMonitor->toPlainText().contains(QStringLiteral("\nSD:02 31 03 32")));
        QVERIFY(seam.boxes.isEmpty());
    }
};

QTEST_MAIN(TestSessionLog)
#include "tst_sessionlog.moc"
