// End to end, in one process: the real window offscreen, the simulated unit on its own thread
// on the master side of a pseudo-terminal, and the operator's clicks in between.

#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ReferenceFrame.h"
#include "UnitSim.h"
#include "frmMain.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {
QString hex(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

struct Rig {
    explicit Rig(UnitConfig config = {})
        : unit(config, pty.master()),
          window(std::make_unique<frmMain>(QMap<qint16, QString>{{1, pty.slavePath()}})) {
        window->show();
        window->menCommNo.at(0)->trigger(); // "Comm 1" at the start-up settings
        window->cmdClearMonitor->click();
    }
    void send(int row) {
        window->lisCommands->setCurrentRow(row);
        window->cmdSendCommand->click();
    }
    // The monitor's lines since it was cleared.
    QStringList lines() const { return window->txtMonitor->toPlainText().split('\n').mid(1); }
    QString message() const { return window->labMessage->text(); }

    RecordingSeam seam;
    PtyPair pty;
    UnitSimThread unit;
    std::unique_ptr<frmMain> window;
};
} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void readShowsTheCard() {
        Rig rig;
        QVERIFY(rig.window->MSComm1.PortOpen());
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.lines(),
                 (QStringList{"SD:02 31 03 32",
                              "RD:" + hex(reference::frame("A" + UnitConfig::DefaultCard()))}));
        QCOMPARE(rig.seam.beeps, 0);
    }

    void writeThenReadReturnsTheWrittenData() {
        Rig rig;
        rig.window->txtWriteData->setPlainText(QStringLiteral("one\ntwo\n"));
        rig.send(2);
        QCOMPARE(rig.message(), QStringLiteral("Status : Write verify response"));
        rig.window->cmdClearMonitor->click();
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.lines().at(1), "RD:" + hex(reference::frame("Aone\x1ftwo")));
    }

    void refusedTwiceThenAnswered() {
        UnitConfig config;
        config.nakFirst = 2;
        Rig rig(config);
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.lines().filter(QStringLiteral("SD:")).size(), 3);
        QCOMPARE(rig.lines().mid(0, 4),
                 (QStringList{"SD:02 31 03 32", "RD:15", "SD:02 31 03 32", "RD:15"}));
    }

    void silentUnitGivesNoResponse() {
        UnitConfig config;
        config.silent = true;
        Rig rig(config);
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Communication error.  No response"));
        QCOMPARE(rig.lines(), QStringList{"SD:02 31 03 32"});
        QCOMPARE(rig.seam.beeps, 1);
    }

    void spoiledSwipeEndsInDle() {
        UnitConfig config;
        config.corruptEvery = 1;
        Rig rig(config);
        rig.unit.swipe();
        QTRY_COMPARE_WITH_TIMEOUT(rig.lines().size(), 9, 5000);
        const QStringList lines = rig.lines();
        const QStringList answers{lines[2], lines[5], lines[8]};
        QCOMPARE(answers, (QStringList{"SD:15", "SD:15", "SD:10"}));
        QCOMPARE(lines.count(QStringLiteral("   <BCC Error>")), 3);
        QTRY_COMPARE(rig.message(), QStringLiteral("Status : Communication error.  Communication "
                                                   "Data Error\nNAK send over flow"));
    }

    void cleanSwipeGetsOneAck() {
        Rig rig;
        rig.unit.swipe();
        QTRY_COMPARE(rig.lines().size(), 2);
        QCOMPARE(
            rig.lines(),
            (QStringList{"RD:" + hex(reference::frame("A" + UnitConfig::DefaultCard())), "SD:06"}));
        QTRY_COMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QTest::qWait(300);
        QCOMPARE(rig.lines().size(), 2); // the unit ended the exchange: nothing more
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
