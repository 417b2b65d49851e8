// The answer of a command as kxpz-run judges it: where the answer frame ends in a reception, and
// which whole data frames of the unit came after it.

#include "AnswerCheck.h"
#include "ReferenceFrame.h"
#include "Runner.h"
#include "modResorce.h"

#include <QtTest>

class TestAnswerCheck : public QObject {
    Q_OBJECT
private slots:
    void init() { modResorce::LoadFramingDefaults(); }

    void splitAnswer_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<QByteArray>("reception");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArrayList>("dataFrames");
        const QByteArray a = reference::frame("A1234");
        const QByteArray swipe = reference::frame("A%CARD?");
        QByteArray spoilt = swipe;
        spoilt.back() = char(spoilt.back() ^ 0x01);
        const QByteArray ack("\x06");
        QTest::newRow("the answer alone") << 1 << a << a << QByteArrayList{};
        QTest::newRow("ACK and the answer") << 1 << ack + a << ack + a << QByteArrayList{};
        QTest::newRow("a data frame after it") << 1 << a + swipe << a << QByteArrayList{swipe};
        QTest::newRow("ACK, answer, data frame")
            << 1 << ack + a + swipe << ack + a << QByteArrayList{swipe};
        QTest::newRow("a spoilt data frame is still a frame")
            << 1 << a + spoilt << a << QByteArrayList{spoilt};
        QTest::newRow("two data frames")
            << 1 << a + swipe + swipe << a << QByteArrayList{swipe, swipe};
        QTest::newRow("mode 2") << 2 << reference::frame("A1", 2) + reference::frame("A2", 2)
                                << reference::frame("A1", 2)
                                << QByteArrayList{reference::frame("A2", 2)};
        // Anything that is not whole frames throughout stays with the answer, judged as it is.
        QTest::newRow("a byte after it") << 1 << a + 'x' << a + 'x' << QByteArrayList{};
        QTest::newRow("a cut data frame after it")
            << 1 << a + swipe.chopped(1) << a + swipe.chopped(1) << QByteArrayList{};
        QTest::newRow("a frame, then a byte")
            << 1 << a + swipe + 'x' << a + swipe + 'x' << QByteArrayList{};
        QTest::newRow("no block check") << 1 << a.chopped(1) << a.chopped(1) << QByteArrayList{};
        QTest::newRow("text in front")
            << 1 << "x" + a + swipe << "x" + a + swipe << QByteArrayList{};
    }
    void splitAnswer() {
        QFETCH(int, bcc);
        QFETCH(QByteArray, reception);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArrayList, dataFrames);
        modResorce::BCCLength = quint8(bcc);
        const AnswerParts parts = SplitAnswer(reception);
        QCOMPARE(parts.answer.toHex(' '), answer.toHex(' '));
        QCOMPARE(parts.dataFrames, dataFrames);
    }

    void answerOverTheFrameLimit() {
        const QByteArray frame = reference::frame("A" + QByteArray(32763, '1'));
        QCOMPARE(frame.size(), 32767);
        QCOMPARE(AnswerFault(frame, false),
                 QByteArray("the answer is longer than the limit of 32766 bytes of a frame"));
        const QByteArray atLimit = reference::frame("A" + QByteArray(32762, '1'));
        QCOMPARE(AnswerFault(atLimit, false), QByteArray());
    }

    // The name the Outcome line, expect and jsonl give each outcome of a transaction.
    void outcomeNames_data() {
        using O = TransactionResult::Outcome;
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("name");
        const QByteArray a = reference::frame("A1234");
        QTest::newRow("answer A") << int(O::Answered) << a << "A";
        QTest::newRow("ACK then W") << int(O::Answered) << "\x06" + reference::frame("W") << "W";
        QTest::newRow("bare W") << int(O::Answered) << QByteArray("W") << "W";
        QTest::newRow("ACK") << int(O::Answered) << QByteArray("\x06") << "ACK";
        QTest::newRow("a code that names nothing")
            << int(O::Answered) << reference::frame("a1") << "OK";
        QTest::newRow("CAN") << int(O::Can) << QByteArray("\x18") << "CAN";
        QTest::newRow("DLE") << int(O::Dle) << QByteArray("\x10") << "DLE";
        QTest::newRow("NAK overflow")
            << int(O::NakOverflow) << QByteArray("\x15") << "NAK-overflow";
        QTest::newRow("no response") << int(O::NoResponse) << QByteArray() << "no-response";
        QTest::newRow("failure") << int(O::Failed) << QByteArray() << "failure";
        QTest::newRow("refused") << int(O::Refused) << QByteArray() << "refused";
    }
    void outcomeNames() {
        QFETCH(int, outcome);
        QFETCH(QByteArray, response);
        TransactionResult result;
        result.outcome = result.lastAnswer = TransactionResult::Outcome(outcome);
        result.response = response;
        QTEST(Runner::OutcomeName(result), "name");
    }
};

QTEST_GUILESS_MAIN(TestAnswerCheck)
#include "tst_answercheck.moc"
