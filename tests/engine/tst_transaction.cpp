// The command transaction against a scripted unit: sends, repeats on NAK, classification,
// the status line, beeps and boxes.

#include "EngineRig.h"

#include <QtTest>

namespace {
const QByteArray readFrame = bytes("02310332");
}

class TestTransaction : public QObject {
    Q_OBJECT
private slots:
    void answers_data() {
        QTest::addColumn<QByteArrayList>("answers"); // one per send; empty = silence
        QTest::addColumn<int>("sends");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("beeps");
        QTest::addColumn<QString>("box"); // the "Communication Error" box, or empty
        QTest::addColumn<int>("outcome"); // the typed result (TransactionResult::Outcome)

        const QByteArray overflow =
            "Status : Communication Data Error. Data send over flow.\r\n[NAK] Received";
        const QString overflowBox =
            QStringLiteral("Communication Data Error. Data send over flow.\n[NAK] Received");
        const QByteArray ok = "Status : Command and response OK";

        QTest::newRow("ACK") << QByteArrayList{bytes("06")} << 1 << ok << 0 << QString()
                             << int(TransactionResult::Outcome::Answered);
        QTest::newRow("data frame A")
            << QByteArrayList{bytes("02413132330372")} << 1 << QByteArray("Status : Read response")
            << 0 << QString() << int(TransactionResult::Outcome::Answered);
        QTest::newRow("NAK NAK ACK")
            << QByteArrayList{bytes("15"), bytes("15"), bytes("06")} << 3 << ok << 0 << QString()
            << int(TransactionResult::Outcome::Answered);
        QTest::newRow("NAK x3") << QByteArrayList{bytes("15"), bytes("15"), bytes("15"),
                                                  bytes("06")}
                                << 3 << overflow << 0 << overflowBox
                                << int(TransactionResult::Outcome::NakOverflow);
        QTest::newRow("NAK CR x3")
            << QByteArrayList{bytes("150D"), bytes("150D"), bytes("150D"), bytes("06")} << 3
            << overflow << 0 << overflowBox << int(TransactionResult::Outcome::NakOverflow);
        QTest::newRow("silence") << QByteArrayList{QByteArray(), bytes("06")} << 1
                                 << QByteArray("Status : Communication error.  No response") << 1
                                 << QString() << int(TransactionResult::Outcome::NoResponse);
        QTest::newRow("CAN") << QByteArrayList{bytes("18")} << 1
                             << QByteArray("Status : Communication error.  [CAN] Received") << 1
                             << QString() << int(TransactionResult::Outcome::Can);
        QTest::newRow("DLE") << QByteArrayList{bytes("10")} << 1
                             << QByteArray("Status : Communication error.  [DLE] Received") << 1
                             << QString() << int(TransactionResult::Outcome::Dle);
        QTest::newRow("CAN CR is success")
            << QByteArrayList{bytes("180D")} << 1 << ok << 0 << QString()
            << int(TransactionResult::Outcome::Answered);
        QTest::newRow("bare W") << QByteArrayList{QByteArray("W")} << 1
                                << QByteArray("Status : Write verify start") << 0 << QString()
                                << int(TransactionResult::Outcome::Answered);
        QTest::newRow("code a") << QByteArrayList{bytes("02613103") + bytes("53")} << 1 << ok << 0
                                << QString() << int(TransactionResult::Outcome::Answered);
        QTest::newRow("code S") << QByteArrayList{bytes("02533103") + bytes("61")} << 1 << ok << 0
                                << QString() << int(TransactionResult::Outcome::Answered);
        QTest::newRow("ends with header") << QByteArrayList{bytes("0602")} << 1 << ok << 0
                                          << QString() << int(TransactionResult::Outcome::Answered);
        QTest::newRow("ACK then data frame")
            << QByteArrayList{bytes("06") + bytes("02433103") + bytes("71")} << 1
            << QByteArray("Status : Write verify response") << 0 << QString()
            << int(TransactionResult::Outcome::Answered);
    }

    void answers() {
        QFETCH(QByteArrayList, answers);
        QFETCH(int, sends);
        QFETCH(QByteArray, message);
        QFETCH(int, beeps);
        QFETCH(QString, box);
        QFETCH(int, outcome);

        EngineRig rig;
        QList<Reply> replies;
        for (const QByteArray &a : answers)
            replies << (a.isEmpty() ? Reply{} : Reply{{10, a}});
        rig.unit.answer(replies);

        rig.engine.SendProcess(readFrame);

        QTRY_COMPARE_WITH_TIMEOUT(rig.unit.received().size(), sends * readFrame.size(), 2000);
        QTest::qWait(150); // nothing more may reach the unit
        QCOMPARE(rig.unit.received(), readFrame.repeated(sends));

        QStringList expected;
        for (int i = 0; i < sends; ++i) {
            expected << "SD:" + hex(readFrame);
            if (!answers[i].isEmpty())
                expected << "RD:" + hex(answers[i]);
        }
        QCOMPARE(rig.window.lines, expected);
        QCOMPARE(rig.window.message, message);
        QCOMPARE(rig.seam.beeps, beeps);
        if (box.isEmpty()) {
            QCOMPARE(rig.seam.boxes.size(), 0);
        } else {
            QCOMPARE(rig.seam.boxes.size(), 1);
            QCOMPARE(rig.seam.boxes[0].prompt, box);
            QCOMPARE(rig.seam.boxes[0].title, QStringLiteral("Communication Error"));
            QVERIFY(rig.seam.boxes[0].icon == Seam::Icon::Exclamation);
        }
        QVERIFY(!rig.engine.SendBusy);
        QCOMPARE(rig.comm.RThreshold(), qint16(1));
        // The typed result says the same as the texts: outcome, sends and the last answer.
        const TransactionResult &result = rig.engine.Result;
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(result.sends, sends);
        QCOMPARE(result.response, answers[sends - 1]);
        QCOMPARE(result.ok(), rig.engine.ResponseOK);
        QCOMPARE("Status : " + result.StatusText(),
                 message.startsWith("Status : Communication error.  ")
                     ? "Status : " + message.mid(31)
                 : result.ok() ? QByteArray("Status : Command and response OK")
                               : message);
    }

    void nulInFrameReachesTheLine() {
        EngineRig rig;
        rig.unit.answer({{{5, bytes("06")}}});
        const QByteArray frame = bytes("023A390300"); // block check 00
        rig.engine.SendProcess(frame);
        QTRY_COMPARE(rig.unit.received(), frame);
        QCOMPARE(rig.window.lines.first(), QStringLiteral("SD:02 3A 39 03 00"));
    }

    void refusedWriteReleasesTheLine() {
        EngineRig rig;
        rig.comm.SetPortOpen(false);
        rig.engine.SendProcess(readFrame);
        QCOMPARE(rig.seam.boxes.size(), 1);
        QCOMPARE(rig.seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(rig.seam.boxes[0].icon == Seam::Icon::Stop);
        QVERIFY(!rig.seam.boxes[0].prompt.isEmpty());
        QVERIFY(!rig.engine.SendBusy);
        QCOMPARE(rig.window.messages, 0); // the trap ends the routine without a status report
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
