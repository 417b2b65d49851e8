// The command transaction against a scripted unit: sends, repeats on NAK, classification,
// the status line, beeps and boxes.

#include "EngineRig.h"
#include "ReferenceFrame.h"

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
        // The window takes one reception as one answer, as it came: a data frame of the unit
        // within the quiet time after the answer is part of it, shown, and not answered.
        QTest::newRow("answer and a data frame in one reception")
            << QByteArrayList{bytes("02413132330372") + bytes("02413132330372")} << 1
            << QByteArray("Status : Read response") << 0 << QString()
            << int(TransactionResult::Outcome::Answered);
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
        QVERIFY(result.reason.kind == TransactionResult::Reason::Kind::None);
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
        // The result says why, in the box's own words.
        const TransactionResult &result = rig.engine.Result;
        QCOMPARE(int(result.outcome), int(TransactionResult::Outcome::Failed));
        QVERIFY(result.reason.kind == TransactionResult::Reason::Kind::Trapped);
        QCOMPARE(result.reason.description, rig.seam.boxes[0].prompt);
    }

    // At the bound on nested transactions nothing is sent, and the result says so.
    void nestedTooDeepIsRefused() {
        EngineRig rig;
        rig.engine.TransactionDepth = Engine::MaxTransactionDepth;
        rig.engine.SendProcess(readFrame);
        const TransactionResult &result = rig.engine.Result;
        QCOMPARE(int(result.outcome), int(TransactionResult::Outcome::Refused));
        QVERIFY(result.reason.kind == TransactionResult::Reason::Kind::Nested);
        QCOMPARE(result.sends, 0);
        QVERIFY(rig.window.lines.isEmpty());
    }

    // An answer longer than one reception: the window takes each reception as it is (the
    // answer is the first), kxpz-run's JoinCutAnswers the whole frame. A frame exactly as long
    // as one reception waits for nothing more; what follows a reception ended by the quiet
    // time is not joined. The monitor shows each reception either way.
    void cutAnswers_data() {
        QTest::addColumn<bool>("join");
        QTest::addColumn<int>("size");  // bytes of the answer frame
        QTest::addColumn<int>("taken"); // bytes of the answer the transaction takes
        const int bound = int(Engine::MaxReception);
        for (bool join : {false, true}) {
            const char *how = join ? "joined" : "window";
            QTest::addRow("%s, 12,000", how) << join << 12000 << (join ? 12000 : bound);
            QTest::addRow("%s, 32,004", how) << join << 32004 << (join ? 32004 : bound);
            QTest::addRow("%s, at the bound", how) << join << bound << bound;
        }
    }
    void cutAnswers() {
        QFETCH(bool, join);
        QFETCH(int, size);
        QFETCH(int, taken);
        EngineRig rig;
        rig.engine.JoinCutAnswers = join;
        const QByteArray frame = reference::frame("A" + QByteArray(size - 4, '7'));
        QCOMPARE(frame.size(), size);
        // A frame 300 ms later is a reception of its own, joined to nothing.
        rig.unit.answer({{{10, frame}, {300, bytes("02413132330372")}}});
        rig.engine.SendProcess(readFrame);
        QCOMPARE(rig.engine.Result.response.size(), taken);
        QVERIFY(rig.engine.Result.response == frame.left(taken));
        QCOMPARE(rig.window.message, QByteArray("Status : Read response"));
        QTRY_VERIFY_WITH_TIMEOUT(rig.window.lines.contains("RD:02 41 31 32 33 03 72"), 5000);
        QByteArray shown;
        for (const QString &line : rig.window.lines.mid(1))
            if (line != QLatin1String("RD:02 41 31 32 33 03 72") && line.startsWith("RD:"))
                shown += QByteArray::fromHex(line.mid(3).toLatin1());
        QVERIFY(shown == frame);
        QCOMPARE(rig.window.lines.size(),
                 1 + (size + int(Engine::MaxReception) - 1) / int(Engine::MaxReception) + 2);
        QCOMPARE(rig.window.lines.last(), QStringLiteral("SD:06"));
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
