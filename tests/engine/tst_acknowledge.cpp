// Data frames that the unit sends on its own: ACK when intact, NAK to ask again, DLE at the
// third failure; the monitor, the message line and the bytes on the wire.

#include "EngineRig.h"

#include <QTimer>
#include <QtTest>

namespace {
const QByteArray good = bytes("02413132330372");
const QByteArray bad = bytes("02413132330373");
const QString goodLine = QStringLiteral("RD:02 41 31 32 33 03 72");
const QString badLine = QStringLiteral("RD:02 41 31 32 33 03 73");
const QString bccError = QStringLiteral("   <BCC Error>");
const QByteArray overflowStatus =
    "Status : Communication error.  Communication Data Error\r\nNAK send over flow";
} // namespace

class TestAcknowledge : public QObject {
    Q_OBJECT
private slots:
    void exchanges_data() {
        QTest::addColumn<QByteArrayList>("frames"); // the first, then one per program write
        QTest::addColumn<QByteArray>("wire");       // what the unit receives
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("beeps");

        QTest::newRow("intact") << QByteArrayList{good} << bytes("06")
                                << QStringList{goodLine, "SD:06"}
                                << QByteArray("Status : Read response") << 0;
        QTest::newRow("bad then intact")
            << QByteArrayList{bad, good} << bytes("1506")
            << QStringList{badLine, bccError, "SD:15", goodLine, "SD:06"}
            << QByteArray("Status : Read response") << 0;
        QTest::newRow("bad three times")
            << QByteArrayList{bad, bad, bad} << bytes("151510")
            << QStringList{badLine, bccError, "SD:15",  badLine, bccError,
                           "SD:15", badLine,  bccError, "SD:10"}
            << overflowStatus << 1;
        QTest::newRow("resend without header")
            << QByteArrayList{bad, bytes("18")} << bytes("15")
            << QStringList{badLine, bccError, "SD:15", "RD:18"}
            << QByteArray("Status : Communication error.  ") << 1;
        QTest::newRow("lowercase w alone")
            << QByteArrayList{QByteArray("w")} << QByteArray() << QStringList{"RD:77"}
            << QByteArray("Status : Communication error.  ") << 1;
    }

    void exchanges() {
        QFETCH(QByteArrayList, frames);
        QFETCH(QByteArray, wire);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, message);
        QFETCH(int, beeps);

        EngineRig rig;
        QList<Reply> resends;
        for (int i = 1; i < frames.size(); ++i)
            resends << Reply{{20, frames[i]}};
        rig.unit.answer(resends);
        rig.unit.send({{0, frames[0]}});

        QTRY_COMPARE_WITH_TIMEOUT(rig.window.lines.size(), lines.size(), 3000);
        QTRY_COMPARE(rig.window.messages, 1);
        QTest::qWait(150);
        QCOMPARE(rig.window.lines, lines);
        QCOMPARE(rig.unit.received(), wire);
        QCOMPARE(rig.window.message, message);
        QCOMPARE(rig.seam.beeps, beeps);
        QCOMPARE(rig.engine.RetryCount, quint8(0));
        QVERIFY(!rig.engine.SendBusy);
    }

    void silenceAfterNakRejectsAndTheCountStartsAgain() {
        EngineRig rig;
        rig.unit.send({{0, bad}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.messages, 1, 3000);
        QCOMPARE(rig.window.lines, (QStringList{badLine, bccError, "SD:15"}));
        QCOMPARE(rig.window.message, QByteArray("Status : Communication error.  "));
        QCOMPARE(rig.engine.RetryCount, quint8(0));

        // The next frame again gets two NAKs before a DLE.
        rig.unit.answer({{{20, bad}}, {{20, bad}}});
        rig.unit.send({{0, bad}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.messages, 2, 3000);
        QTRY_COMPARE(rig.unit.received(), bytes("15151510"));
        QCOMPARE(rig.window.message, overflowStatus);
    }

    // A data-frame exchange is one level of the bound on nested sends: a send started while it
    // waits for the resend, one level below the bound, is refused and writes nothing.
    void dataFrameExchangeCountsAsALevel() {
        EngineRig rig;
        rig.engine.TransactionDepth = Engine::MaxTransactionDepth - 1;
        rig.unit.answer({{{300, good}}}); // the resend, well after the nested send
        int depthWhileWaiting = -1;
        QTimer operatorSend;
        operatorSend.setInterval(5);
        QObject::connect(&operatorSend, &QTimer::timeout, [&] {
            if (rig.unit.received() != bytes("15"))
                return;
            operatorSend.stop();
            depthWhileWaiting = rig.engine.TransactionDepth;
            rig.engine.SendProcess(bytes("02310332"));
        });
        operatorSend.start();
        rig.unit.send({{0, bad}});

        QTRY_COMPARE_WITH_TIMEOUT(rig.window.messages, 1, 3000);
        QCOMPARE(depthWhileWaiting, Engine::MaxTransactionDepth);
        QTest::qWait(150);
        QCOMPARE(rig.unit.received(), bytes("1506")); // no Read frame among them
        QCOMPARE(rig.window.lines, (QStringList{badLine, bccError, "SD:15", goodLine, "SD:06"}));
        QCOMPARE(rig.window.message, QByteArray("Status : Read response"));
        QCOMPARE(rig.seam.beeps, 1); // the refused send
        QCOMPARE(rig.engine.TransactionDepth, Engine::MaxTransactionDepth - 1);
        rig.engine.TransactionDepth = 0;
    }

    void refusedWriteDoesNotStopLaterAcknowledgements() {
        EngineRig rig;
        rig.comm.SetPortOpen(false);
        rig.engine.SendProcess(bytes("02310332"));
        QCOMPARE(rig.seam.boxes.size(), 1);
        rig.open();
        rig.unit.send({{0, good}});
        QTRY_COMPARE(rig.unit.received(), bytes("06"));
    }
};

QTEST_GUILESS_MAIN(TestAcknowledge)
#include "tst_acknowledge.moc"
