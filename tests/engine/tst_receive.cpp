// The receive path and the timed waits: the quiet time that ends a reception, the dispatch of
// unsolicited receptions, the waits, nesting, and what a wait costs.

#include "EngineRig.h"

#include <QTimer>
#include <QtTest>

#include <sys/resource.h>

namespace {
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

class TestReceive : public QObject {
    Q_OBJECT
private slots:
    // "W12345" in equal bursts with a gap between each two; the quiet time is 80 ms.
    void quietTimeSplitsReceptions_data() {
        QTest::addColumn<int>("bursts");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("20 ms: one reception") << 2 << 20 << QStringList{"RD:57 31 32 33 34 35"};
        QTest::newRow("250 ms: two receptions")
            << 2 << 250 << QStringList{"RD:57 31 32", "RD:33 34 35"};
        // 125 ms in all: quiet counted from the first character would cut it.
        QTest::newRow("six bursts 25 ms apart: one reception")
            << 6 << 25 << QStringList{"RD:57 31 32 33 34 35"};
    }
    void quietTimeSplitsReceptions() {
        QFETCH(int, bursts);
        QFETCH(int, gapMs);
        QFETCH(QStringList, lines);
        EngineRig rig;
        const QByteArray text("W12345");
        Reply paced;
        for (int i = 0; i < bursts; ++i)
            paced.append(
                {i == 0 ? 0 : gapMs, text.mid(i * text.size() / bursts, text.size() / bursts)});
        rig.unit.send(paced);
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.lines.size(), lines.size(), 2000);
        QTest::qWait(200);
        QCOMPARE(rig.window.lines, lines);
        QCOMPARE(rig.comm.RThreshold(), qint16(1));
    }

    void waitingTransactionGetsOnlyTheFirstReception() {
        EngineRig rig;
        rig.unit.answer({{{10, bytes("06")}, {250, bytes("02413132330372")}}});
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(rig.engine.Response, bytes("06"));
        QCOMPARE(rig.window.message, QByteArray("Status : Command and response OK"));
        // The late data frame arrives on its own and is then answered like any other.
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.lines.size(), 4, 2000);
        QCOMPARE(rig.window.lines,
                 (QStringList{"SD:02 31 03 32", "RD:06", "RD:02 41 31 32 33 03 72", "SD:06"}));
    }

    void controlCharacterAloneOnlyRedrawsTheStatus_data() {
        QTest::addColumn<QByteArray>("reception");
        QTest::newRow("ENQ") << bytes("05");
        QTest::newRow("EOT") << bytes("04");
        QTest::newRow("ACK") << bytes("06");
        QTest::newRow("W") << QByteArray("W");
    }
    void controlCharacterAloneOnlyRedrawsTheStatus() {
        QFETCH(QByteArray, reception);
        EngineRig rig;
        rig.engine.StatusMessage = "Read response";
        rig.engine.ResponseOK = false;
        rig.unit.send({{0, reception}});
        QTRY_COMPARE(rig.window.messages, 1);
        QCOMPARE(rig.window.lines, QStringList{"RD:" + hex(reception)});
        QCOMPARE(rig.window.message, QByteArray("Status : Communication error.  Read response"));
        QCOMPARE(rig.seam.beeps, 1);
        QTest::qWait(150);
        QCOMPARE(rig.unit.received(), QByteArray()); // nothing is answered
    }

    void bareWAfterSuccessShowsWriteVerifyStart() {
        EngineRig rig;
        rig.engine.ResponseOK = true;
        rig.engine.StatusMessage = "Command and response OK";
        rig.unit.send({{0, "W"}});
        QTRY_COMPARE(rig.window.message, QByteArray("Status : Write verify start"));
    }

    void emptyReception() {
        EngineRig rig;
        rig.unit.send({{0, "W"}});
        QTRY_COMPARE(rig.window.lines.size(), 1);
        // A receive event that finds nothing waiting: an empty "RD:" line and the status only.
        rig.engine.MSComm1_OnComm();
        QCOMPARE(rig.window.lines, (QStringList{"RD:57", "RD:"}));
        QCOMPARE(rig.window.messages, 2);
        QTest::qWait(100);
        QCOMPARE(rig.unit.received(), QByteArray());
    }

    void receiveWaitTimesOutAndRestoresThreshold() {
        EngineRig rig;
        rig.comm.SetRThreshold(0);
        QElapsedTimer clock;
        clock.start();
        const QByteArray got = rig.engine.ReceiveWait(1000);
        const qint64 took = clock.elapsed();
        QCOMPARE(got, QByteArray());
        QVERIFY2(took >= 1000 && took < 1500, qPrintable(QString::number(took)));
        QCOMPARE(rig.comm.RThreshold(), qint16(0));
    }

    void receiveWaitForcesReceiveEvents() {
        EngineRig rig;
        rig.comm.SetRThreshold(0);
        rig.unit.send({{100, bytes("06")}});
        QCOMPARE(rig.engine.ReceiveWait(1000), bytes("06"));
        QCOMPARE(rig.comm.RThreshold(), qint16(0));
    }

    void waitZeroProcessesNothing() {
        EngineRig rig;
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        QElapsedTimer clock;
        clock.start();
        rig.engine.Wait(0);
        QVERIFY(clock.elapsed() < 20);
        QVERIFY(!ran);
        rig.engine.Wait(50);
        QVERIFY(ran);
        QVERIFY(clock.elapsed() >= 50);
    }

    void secondSendInsideAWaitRunsToItsEndFirst() {
        EngineRig rig;
        // First write answered late, the nested one at once.
        rig.unit.answer({{{400, bytes("06")}}, {{10, bytes("02413103") + bytes("73")}}});
        QByteArray innerMessage;
        QTimer::singleShot(50, [&] {
            rig.engine.SendProcess(bytes("02320331"));
            innerMessage = rig.window.message;
            QVERIFY(!rig.engine.SendBusy);
        });
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(innerMessage, QByteArray("Status : Read response"));
        QCOMPARE(rig.unit.received(), bytes("02310332") + bytes("02320331"));
        QCOMPARE(rig.window.lines.mid(0, 3),
                 (QStringList{"SD:02 31 03 32", "SD:02 32 03 31", "RD:02 41 31 03 73"}));
        QVERIFY(!rig.engine.SendBusy);
    }

    void reopenDuringAWaitIsMetByTheTransaction() {
        EngineRig rig;
        rig.unit.answer({{{250, bytes("06")}}});
        QTimer::singleShot(50, [&] {
            rig.comm.SetPortOpen(false);
            rig.open();
        });
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(rig.window.message, QByteArray("Status : Command and response OK"));
        QCOMPARE(rig.seam.boxes.size(), 0);
    }

    void closeDuringAWaitEndsInNoResponseThenATrappedSend() {
        EngineRig rig;
        QTimer::singleShot(50, [&] { rig.comm.SetPortOpen(false); });
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(rig.window.message, QByteArray("Status : Communication error.  No response"));
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(rig.seam.boxes.size(), 1);
        QCOMPARE(rig.seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(!rig.engine.SendBusy);
    }

    void silentWaitCostsLittleCpu() {
        EngineRig rig;
        const double before = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rig.engine.ReceiveWait(1000), QByteArray());
        const double share = (cpuSeconds() - before) / (double(clock.elapsed()) / 1000.0);
        qInfo("CPU during a 1 s silent wait: %.2f%% of one core", share * 100.0);
        QVERIFY2(share < 0.20, qPrintable(QString::number(share)));
    }
};

QTEST_GUILESS_MAIN(TestReceive)
#include "tst_receive.moc"
