// The tap's decoding and judging without a line: bytes cut into frames, control characters and
// texts however the reads split them, and the verdict on each kind of exchange, fed with the
// times at which the bytes were read.

#include "ReferenceFrame.h"
#include "TapFrames.h"
#include "TapJudge.h"
#include "modResorce.h"

#include <QtTest>

#include <cmath>

namespace {

using reference::frame;

// ASCII control characters. A test sends one of them alone, never inside a frame, to stand for the
// short answers.
const QByteArray ACK("\x06"), NAK("\x15"), DLE("\x10");
const QByteArray Read = frame("1");
// The 1f bytes separate the card's lines. A hex escape takes in every hex digit that follows it,
// so text right after \x1f must not start with 0-9 or A-F unless the literal is split there.
const QByteArray Card = frame("AFirst\x1fSecond\x1fThird");
// The same content as Card, but the reader must find its block check wrong.
const QByteArray BadCard = reference::spoiled("AFirst\x1fSecond\x1fThird");

// One read of the line: who sent the bytes and when they were read. Chunks must be listed in
// rising time, because play sets its clock to each atMs in turn. fromUnit also serves as an index
// into play's two readers: false is 0, the controller, and true is 1, the unit.
struct Chunk {
    bool fromUnit;
    double atMs;
    QByteArray bytes;
};
using Chunks = QList<Chunk>;
// A read of bytes sent by the controller; U makes the same for the unit.
Chunk C(double at, const QByteArray &bytes) {
    return {false, at, bytes};
}
Chunk U(double at, const QByteArray &bytes) {
    return {true, at, bytes};
}

// Keeps what the judge reports, for comparison after the run. violations, texts and violationsAt
// grow together, so one index means the same violation in all three.
struct Recorder : TapJudge::Report {
    double now = 0;         // the judge's clock at the call under way (set by play)
    QStringList violations; // "by rule"
    QByteArrayList texts;
    QList<double> violationsAt;
    QStringList answers; // each exchange's answer
    // Rounded to whole milliseconds, one for each entry in answers; a negative time is stored as
    // -1.
    QList<qint64> ms;
    void Exchange(const RunEvent::TapExchange &exchange) override {
        answers << QString::fromLatin1(exchange.answer);
        ms << (exchange.ms >= 0 ? qint64(std::llround(exchange.ms)) : -1);
    }
    void Violation(TapSide by, const QByteArray &rule, const QByteArray &text) override {
        texts << text;
        violations << QStringLiteral("%1 %2").arg(SideName(by), QString::fromLatin1(rule));
        // The call itself brings no time, so the moment comes from now. A test that feeds a judge
        // without play leaves it at 0.
        violationsAt << now;
    }
};

// Feeds the chunks at their times, with the ticks between them, and ends at endMs.
void play(const Chunks &chunks, double endMs, Recorder &r) {
    TapJudge judge(r);
    // One reader per direction, so that a frame half read from one side is not mixed with bytes
    // from the other. Index 0 is the controller, 1 the unit.
    TapFrameReader readers[2];
    // One timer tick: first the readers give up what silence has cut off, then the judge gets
    // those items, and only then is it told the time. The judge thus knows of a cut-off frame
    // before it decides whether a wait has run out.
    const auto advance = [&](double to) {
        r.now = to;
        for (int side = 0; side < 2; ++side) {
            QList<TapItem> items;
            readers[side].Expire(to, 80, 1000, items);
            for (const TapItem &item : items)
                judge.Take(side ? TapSide::Unit : TapSide::Controller, item);
        }
        // A reception under way is passed by its start time, -1 meaning none. This lets an answer
        // begun at 990 and completed at 1030 count as in time: the tick at 1010 still finds the
        // unit's reader busy.
        judge.Tick(to, readers[0].Busy() ? readers[0].StartMs() : -1,
                   readers[1].Busy() ? readers[1].StartMs() : -1);
    };
    double now = 0;
    for (const Chunk &chunk : chunks) {
        // Ticks as the tap's timer gives them, every 20 ms up to the read.
        for (; now + 20 < chunk.atMs; now += 20)
            advance(now + 20);
        // The clock jumps to the read, and later ticks count from there. With reads at 0 and 90
        // the ticks come at 20, 40, 60 and 80, then the read at 90, then a tick at 110. A tick
        // that would fall exactly on a read is left out, so the read is judged first.
        now = r.now = chunk.atMs;
        QList<TapItem> items;
        readers[chunk.fromUnit].Feed(chunk.bytes, chunk.atMs, items);
        for (const TapItem &item : items)
            judge.Take(chunk.fromUnit ? TapSide::Unit : TapSide::Controller, item);
    }
    for (; now + 20 < endMs; now += 20)
        advance(now + 20);
    r.now = endMs;
    // With negative limits Expire hands over whatever is still unfinished, however recent. This
    // must come before End, so that the judge has seen every byte when it closes the run.
    for (TapFrameReader &reader : readers) {
        QList<TapItem> items;
        reader.Expire(endMs, -1, -1, items);
        for (const TapItem &item : items)
            judge.Take(&reader == &readers[1] ? TapSide::Unit : TapSide::Controller, item);
    }
    judge.End(endMs);
}

} // namespace

// Tests the reader alone, then the judge on items from the reader. Most judge tests are tables of
// timed chunks run through play.
class TestTapJudge : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The framing settings are
    // global and reader() changes BCCLength, so without the reset a row with two check digits
    // would affect those after it.
    void init() {
        modResorce::LoadFramingDefaults();
        modResorce::BCCLength = 1;
    }

    void reader_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<QByteArrayList>("reads");
        QTest::addColumn<QStringList>("items"); // kind:name:checkOk
        // The literal is split so that the A after \x02 and the 1 after \x03 are not taken as part
        // of the hex escapes. The check is written as two hex digits and a CR: 41, 46, 69, 72, 73,
        // 74 and the closing 03 XOR to 18.
        const QByteArray card2 = "\x02"
                                 "AFirst\x03"
                                 "18\r";
        QTest::newRow("frame whole") << 1 << QByteArrayList{Card} << QStringList{"F:A:1"};
        // The lambda is called on the spot and gives one read per byte, so each place where a
        // frame can be split is tried.
        QTest::newRow("frame byte by byte") << 1 << [] {
            QByteArrayList bytes;
            for (char c : Card)
                bytes << QByteArray(1, c);
            return bytes;
        }() << QStringList{"F:A:1"};
        // The reads are 06 02 31, then 03 32 15, then 0D 57. Both the frame and the NAK with its
        // CR are split across reads; the CR that arrives apart becomes an item of its own, and W
        // is text.
        QTest::newRow("ACK, frame, NAK CR, W")
            << 1 << QByteArrayList{ACK + Read.left(2), Read.mid(2) + NAK, "\rW"}
            << QStringList{"C:ACK:0", "F:1:1", "C:NAK:0", "C:control:0", "T:W:0"};
        // Here the CR shares the NAK's read and belongs to its item, so only two items come out of
        // three bytes.
        QTest::newRow("NAK CR in one read")
            << 1 << QByteArrayList{NAK + "\r" + ACK} << QStringList{"C:NAK:0", "C:ACK:0"};
        // Only the first CR after the NAK counts as a control item; the second is plain text.
        QTest::newRow("NAK, its CR read apart")
            << 1 << QByteArrayList{NAK, "\r", "\r"}
            << QStringList{"C:NAK:0", "C:control:0", "T:text:0"};
        QTest::newRow("wrong block check") << 1 << QByteArrayList{BadCard} << QStringList{"F:A:0"};
        // 3A XOR 39 is 03, and XOR the closing 03 gives 00. A check byte of zero must be read as a
        // check, not as a missing one. The code of this frame is the colon, hence the three colons
        // in the expected item.
        QTest::newRow("check value NUL")
            << 1 << QByteArrayList{frame(":9")} << QStringList{"F:::1"};
        QTest::newRow("two hex digits and CR") << 2 << QByteArrayList{card2.left(5), card2.mid(5)}
                                               << QStringList{"F:A:"
                                                              "1"};
        // Without its CR the first frame fails, but it must end before the next 02, or the good
        // frame behind it would be lost too.
        QTest::newRow("two digits, CR missing, next frame read afresh")
            << 2 << QByteArrayList{card2.chopped(1) + card2} << QStringList{"F:A:0", "F:A:1"};
        // Six bytes, 02 and "AFirs" less its last letter, never reach a terminator; the final
        // Expire in reader() turns them into a failed frame.
        QTest::newRow("cut off at the end")
            << 1 << QByteArrayList{Card.left(6)} << QStringList{"F:A:0"};
    }
    void reader() {
        QFETCH(int, bcc);
        QFETCH(QByteArrayList, reads);
        QFETCH(QStringList, items);
        // Set before the first Feed, since the length of the block check decides where a frame
        // ends.
        modResorce::BCCLength = quint8(bcc);
        TapFrameReader r;
        QList<TapItem> got;
        double t = 0;
        for (const QByteArray &bytes : reads) {
            QList<TapItem> items; // a list of its own for each read, as the tap has
            r.Feed(bytes, t += 5, items);
            got += items;
        }
        // Flushes the unfinished rest. Without it a cut-off frame would stay in the reader and be
        // missing from both comparisons.
        r.Expire(t, -1, -1, got);
        QStringList seen;
        QByteArray joined;
        for (const TapItem &item : got) {
            // The kind is used as an index into "FCT", so this relies on the order frame, control
            // character, text in the enum.
            seen << QStringLiteral("%1:%2:%3")
                        .arg(QLatin1Char("FCT"[item.kind]))
                        .arg(QString::fromLatin1(item.kind == TapItem::Frame ? item.Code()
                                                                             : item.Name()))
                        .arg(int(item.checkOk));
            joined += item.bytes;
        }
        QCOMPARE(seen, items);
        QCOMPARE(joined, reads.join()); // every byte belongs to exactly one item
    }

    // A frame longer than the codec checks is said to be over the limit as soon as it passes
    // it; the rest of it, up to its terminator and block check, belongs to it (a header code
    // in it starts no frame), and the next frame is read as usual.
    void overTheLimit_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("texts");
        QTest::addColumn<QStringList>("frames"); // code:complete:overLimit
        // 35,000 + 1 + 4,999 makes 40,000 bytes. The 02 inside lies beyond the limit, in the part
        // that must be passed over without starting a frame.
        const QByteArray data = QByteArray(35000, 'x') + '\x02' + QByteArray(4999, 'y');
        const QByteArray whole = frame("A" + data); // 40,004 bytes
        QTest::newRow("a whole 40,004-byte frame, then a card")
            << whole + Card
            << QByteArrayList{"the unit's frame \"A\" is over the limit: longer than 32767 bytes, "
                              "the most the codec checks"}
            << QStringList{"A:0:1", "A:1:0"};
        // 02, the A, MaxFrame - 4 data bytes, the terminator and the check byte add up to exactly
        // MaxFrame, the longest frame still accepted as complete.
        QTest::newRow("a frame of the limit's length")
            << frame("A" + QByteArray(TapFrameReader::MaxFrame - 4, 'x')) << QByteArrayList{}
            << QStringList{"A:1:0"};
        QTest::newRow("cut off by silence")
            << whole.left(1000)
            << QByteArrayList{"the unit's frame \"A\" was cut off before its terminator and "
                              "block check"}
            << QStringList{"A:0:0"};
    }
    void overTheLimit() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, texts);
        QFETCH(QStringList, frames);
        Recorder r;
        TapJudge judge(r);
        TapFrameReader reader;
        QList<TapItem> items;
        // Fed in pieces of 4,096 bytes, all at time 10, so the limit is passed in the middle of a
        // reception and not within one large read.
        for (qsizetype at = 0; at < bytes.size(); at += 4096)
            reader.Feed(bytes.mid(at, 4096), 10, items);
        // 1,190 ms after the last byte, long enough for silence to end the frame cut at 1,000
        // bytes.
        reader.Expire(1200, 80, 1000, items);
        QStringList seen;
        QByteArray joined;
        for (const TapItem &item : items) {
            judge.Take(TapSide::Unit, item);
            joined += item.bytes;
            // No item may outgrow the limit, so the rest of a long frame has to come as separate
            // trailer items.
            QVERIFY(item.bytes.size() <= TapFrameReader::MaxFrame);
            if (item.kind == TapItem::Frame)
                seen << QStringLiteral("%1:%2:%3")
                            .arg(QString::fromLatin1(item.Code()))
                            .arg(int(item.complete))
                            .arg(int(item.overLimit));
            else
                QVERIFY(item.trailer); // nothing else but the rest of the long frame
        }
        QCOMPARE(joined, bytes);
        QCOMPARE(seen, frames);
        QByteArrayList checks; // the block-check violations (the frames are unanswered too)
        // texts and violations share their index, so the rule picks the matching text.
        for (int i = 0; i < r.texts.size(); ++i)
            if (r.violations[i] == QLatin1String("unit block-check"))
                checks << r.texts[i];
        QCOMPARE(checks, texts);
    }

    void decodedLines() {
        TapFrameReader r;
        QList<TapItem> got;
        r.Feed(Card, 0, got);
        QCOMPARE(got.size(), 1);
        // The lines come without the frame's code: the first is "First", not "AFirst".
        QCOMPARE(got[0].Lines(), (QByteArrayList{"First", "Second", "Third"}));
        QVERIFY(got[0].complete);
    }

    void verdicts_data() {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<double>("endMs");
        QTest::addColumn<QStringList>("violations");
        QTest::addColumn<QStringList>("answers");
        // The controller's ACK to an answer closes nothing new, so there is one exchange, named by
        // the code of the answering frame.
        QTest::newRow("command answered") << Chunks{C(0, Read), U(90, Card), C(200, ACK)} << 3000.0
                                          << QStringList{} << QStringList{"A"};
        // A damaged answer still ends the exchange; the fault is booked on the unit and the
        // command does not count as unanswered.
        QTest::newRow("corrupted answer") << Chunks{C(0, Read), U(90, BadCard)} << 3000.0
                                          << QStringList{"unit block-check"} << QStringList{"A"};
        // Each damaged send is reported, but the NAK and the resend stay within one exchange,
        // which ends with the ACK.
        QTest::newRow("corrupted command")
            << Chunks{C(0, reference::spoiled("1")), U(90, NAK), C(200, reference::spoiled("1")),
                      U(300, ACK)}
            << 3000.0 << QStringList{"controller block-check", "controller block-check"}
            << QStringList{"ACK"};
        // The bare W already answers the command. The D frame at 700 is therefore a data frame of
        // its own, and the controller's ACK is its answer.
        QTest::newRow("a bare W, then the write's answer")
            << Chunks{C(0, frame("4First")), U(60, "W"), U(700, frame("DFirst")), C(790, ACK)}
            << 3000.0 << QStringList{} << QStringList{"W", "ACK"};
        QTest::newRow("no answer")
            << Chunks{C(0, Read)} << 3000.0 << QStringList{"unit no-answer"} << QStringList{};
        QTest::newRow("NAK, resend, answer")
            << Chunks{C(0, Read), U(50, NAK), C(150, Read), U(200, NAK), C(300, Read), U(350, Card)}
            << 3000.0 << QStringList{} << QStringList{"A"};
        // The third NAK ends the exchange as NAK-overflow, which breaks no rule, as the controller
        // stops there.
        QTest::newRow("NAK to all three sends, no fourth")
            << Chunks{C(0, Read), U(50, NAK), C(150, Read), U(200, NAK), C(300, Read), U(350, NAK)}
            << 3000.0 << QStringList{} << QStringList{"NAK-overflow"};
        QTest::newRow("a fourth send")
            << Chunks{C(0, Read),   U(50, NAK),  C(150, Read), U(200, NAK),
                      C(300, Read), U(350, NAK), C(450, Read), U(500, ACK)}
            << 3000.0 << QStringList{"controller fourth-send"}
            << QStringList{"NAK-overflow", "ACK"};
        // An answer or a resend whose first byte came in time is waited for, as the window
        // waits for a reception under way.
        QTest::newRow("answer begun in time, whole after it")
            << Chunks{C(0, Read), U(990, Card.left(5)), U(1030, Card.mid(5))} << 3000.0
            << QStringList{} << QStringList{"A"};
        QTest::newRow("a bare W begun in time") << Chunks{C(0, frame("4First")), U(995, "W")}
                                                << 3000.0 << QStringList{} << QStringList{"W"};
        // The NAK at 50 gives the controller until 1050 to begin its resend. It begins at 1040, so
        // finishing at 1070 is still in time.
        QTest::newRow("resend begun in time, whole after it")
            << Chunks{C(0, Read), U(50, NAK), C(1040, Read.left(2)), C(1070, Read.mid(2)),
                      U(1100, Card)}
            << 3000.0 << QStringList{} << QStringList{"A"};
        // The command has already failed when this frame begins, so the frame is judged as new
        // data from the unit. Nobody ACKs it, which adds the second violation.
        QTest::newRow("answer begun too late")
            << Chunks{C(0, Read), U(1010, Card.left(5)), U(1030, Card.mid(5))} << 3000.0
            << QStringList{"unit no-answer", "controller unanswered"} << QStringList{};
        QTest::newRow("NAK without resend") << Chunks{C(0, Read), U(50, NAK)} << 3000.0
                                            << QStringList{"controller no-resend"} << QStringList{};
        QTest::newRow("data frame ACKed")
            << Chunks{U(0, Card), C(95, ACK)} << 3000.0 << QStringList{} << QStringList{"ACK"};
        QTest::newRow("missing ACK") << Chunks{U(0, Card)} << 3000.0
                                     << QStringList{"controller unanswered"} << QStringList{};
        // The late ACK does not undo the violation, but it is still matched to its frame and
        // recorded as the answer.
        QTest::newRow("late ACK") << Chunks{U(0, Card), C(1500, ACK)} << 3000.0
                                  << QStringList{"controller unanswered"} << QStringList{"ACK"};
        QTest::newRow("late NAK, resend, ACK")
            << Chunks{U(0, BadCard), C(1500, NAK), U(1600, Card), C(1700, ACK)} << 3000.0
            << QStringList{"unit block-check", "controller unanswered"}
            << QStringList{"NAK", "ACK"};
        // Past the horizon the ACK is no longer matched to the frame: no answer is recorded, and
        // the stray ACK is not a violation either.
        QTest::newRow("ACK after the late horizon")
            << Chunks{U(0, Card), C(TapJudge::LateHorizonMs + 500, ACK)}
            << TapJudge::LateHorizonMs + 1000 << QStringList{"controller unanswered"}
            << QStringList{};
        // At 500 ms the ACK could still have come, so the open exchange is recorded as unfinished
        // and nobody is blamed.
        QTest::newRow("run ends inside the answer time")
            << Chunks{U(0, Card)} << 500.0 << QStringList{} << QStringList{"unfinished"};
        QTest::newRow("bad frame: NAK, resend intact: ACK")
            << Chunks{U(0, BadCard), C(90, NAK), U(180, Card), C(270, ACK)} << 3000.0
            << QStringList{"unit block-check"} << QStringList{"NAK", "ACK"};
        // The first two bad frames get a NAK, the third a DLE, and each of the three is an
        // exchange with its own answer.
        QTest::newRow("three bad frames: NAK NAK DLE")
            << Chunks{U(0, BadCard), C(90, NAK),      U(180, BadCard),
                      C(270, NAK),   U(360, BadCard), C(450, DLE)}
            << 3000.0 << QStringList{"unit block-check", "unit block-check", "unit block-check"}
            << QStringList{"NAK", "NAK", "DLE"};
        // The wrong third NAK also asks for another resend. None comes, so a fourth entry, "no
        // resend", closes that wait without a violation against the unit.
        QTest::newRow("a third NAK where DLE is due")
            << Chunks{U(0, BadCard), C(90, NAK),      U(180, BadCard),
                      C(270, NAK),   U(360, BadCard), C(450, NAK)}
            << 3000.0
            << QStringList{"unit block-check", "unit block-check", "unit block-check",
                           "controller wrong-answer"}
            << QStringList{"NAK", "NAK", "NAK", "no resend"};
        QTest::newRow("ACK to a bad frame")
            << Chunks{U(0, BadCard), C(90, ACK)} << 3000.0
            << QStringList{"unit block-check", "controller wrong-answer"} << QStringList{"ACK"};
        // The answer is the first whole frame; a data frame right behind it is a data frame.
        QTest::newRow("a data frame 10 ms after the answer")
            << Chunks{C(0, Read), U(90, Card), U(100, frame("AX")), C(190, ACK)} << 3000.0
            << QStringList{} << QStringList{"A", "ACK"};
        QTest::newRow("a data frame in the answer's read")
            << Chunks{C(0, Read), U(90, Card + frame("AX")), C(180, ACK)} << 3000.0 << QStringList{}
            << QStringList{"A", "ACK"};
        QTest::newRow("a data frame glued to the answer, not ACKed")
            << Chunks{C(0, Read), U(90, Card + frame("AX"))} << 3000.0
            << QStringList{"controller unanswered"} << QStringList{"A"};
        // Only the control character is the answer: printable text that spells its name is not.
        QTest::newRow("the text ACK instead of the ACK")
            << Chunks{U(0, Card), C(90, "ACK")} << 3000.0 << QStringList{"controller unanswered"}
            << QStringList{};
        // The command at 90 ends the wait for the ACK. The Card at 180 then answers that command,
        // and the ACK at 270 belongs to this answer, not to the first frame.
        QTest::newRow("a command instead of the ACK")
            << Chunks{U(0, Card), C(90, Read), U(180, Card), C(270, ACK)} << 3000.0
            << QStringList{"controller unanswered"} << QStringList{"A"};
    }
    void verdicts() {
        QFETCH(Chunks, chunks);
        QFETCH(double, endMs);
        QFETCH(QStringList, violations);
        QFETCH(QStringList, answers);
        Recorder r;
        play(chunks, endMs, r);
        QCOMPARE(r.violations, violations);
        QCOMPARE(r.answers, answers);
    }

    // Each rule is reported at the moment it is broken: at the read that breaks it, or as soon
    // as its time has run out (the first tick after, ticks coming every 20 ms), never later.
    void ruleTimes_data() {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QStringList>("violations");
        QTest::addColumn<QList<double>>("atMs");
        QTest::newRow("block-check") << Chunks{C(0, Read), U(90, BadCard), C(200, ACK)}
                                     << QStringList{"unit block-check"} << QList<double>{90};
        QTest::newRow("no-answer")
            << Chunks{C(0, Read)} << QStringList{"unit no-answer"} << QList<double>{1000};
        // The time for the resend runs from the NAK, not from the command: 50 + 1000.
        QTest::newRow("no-resend, none in time")
            << Chunks{C(0, Read), U(50, NAK)} << QStringList{"controller no-resend"}
            << QList<double>{1050};
        // A different command shows that no resend will follow, so the rule is broken at 300
        // without waiting for 1050.
        QTest::newRow("no-resend, another frame")
            << Chunks{C(0, Read), U(50, NAK), C(300, frame("5")), U(350, ACK)}
            << QStringList{"controller no-resend"} << QList<double>{300};
        QTest::newRow("fourth-send") << Chunks{C(0, Read),   U(50, NAK),  C(150, Read), U(200, NAK),
                                               C(300, Read), U(350, NAK), C(450, Read), U(500, ACK)}
                                     << QStringList{"controller fourth-send"} << QList<double>{450};
        QTest::newRow("unanswered")
            << Chunks{U(0, Card)} << QStringList{"controller unanswered"} << QList<double>{1000};
        // The late ACK at 1500 must not delay the report, which is due when the time runs out.
        QTest::newRow("unanswered, answered late")
            << Chunks{U(0, Card), C(1500, ACK)} << QStringList{"controller unanswered"}
            << QList<double>{1000};
        QTest::newRow("unanswered, a command instead")
            << Chunks{U(0, Card), C(90, Read), U(180, Card), C(270, ACK)}
            << QStringList{"controller unanswered"} << QList<double>{90};
        QTest::newRow("wrong-answer")
            << Chunks{U(0, BadCard), C(90, ACK)}
            << QStringList{"unit block-check", "controller wrong-answer"} << QList<double>{0, 90};
    }
    void ruleTimes() {
        QFETCH(Chunks, chunks);
        QFETCH(QStringList, violations);
        QFETCH(QList<double>, atMs);
        Recorder r;
        play(chunks, 8000, r);
        // Compared first because it stops the test on a mismatch; the loop below indexes
        // violationsAt by the expected times and needs as many entries.
        QCOMPARE(r.violations, violations);
        // One tick of 20 ms is the tolerance, since a time that has run out is only noticed at the
        // next tick.
        for (int i = 0; i < atMs.size(); ++i)
            QVERIFY2(r.violationsAt[i] >= atMs[i] && r.violationsAt[i] <= atMs[i] + 20,
                     qPrintable(
                         QStringLiteral("%1 at %2 ms").arg(violations[i]).arg(r.violationsAt[i])));
    }

    // A frame that silence cuts off before its block check is cut, and judged so, even when
    // its bytes would pass the check: 02 42 41 03 holds no check byte (42 XOR 41 is 03).
    void aFrameCutBySilenceIsCut() {
        const QByteArray cut = QByteArray::fromHex("02424103");
        TapFrameReader reader;
        QList<TapItem> items;
        reader.Feed(cut, 0, items);
        // The terminator alone completes nothing: the reader goes on waiting for the check byte.
        QVERIFY(items.isEmpty());
        reader.Expire(1000, 80, 1000, items);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].bytes, cut);
        QVERIFY(!items[0].complete);
        QVERIFY(!items[0].checkOk);

        struct Texts : Recorder {
            QByteArrayList texts;
            void Violation(TapSide by, const QByteArray &rule, const QByteArray &text) override {
                // The base call fills violations, which the checks after play read.
                Recorder::Violation(by, rule, text);
                texts << text;
            }
        } r;
        play(Chunks{U(0, cut)}, 3000, r);
        // First the frame itself (an unanswered data frame follows: no controller here).
        QVERIFY(!r.violations.isEmpty());
        QCOMPARE(r.violations.first(), QStringLiteral("unit block-check"));
        QCOMPARE(r.texts.first(), QByteArray("the unit's frame \"B\" was cut off before its "
                                             "terminator and block check"));
    }

    void answerTimes() {
        Recorder r;
        // The first Card answers the command after 40 ms. The second comes with no command open,
        // so it is a data frame, and its ACK is timed from 1000: 1085 - 1000 is 85.
        play(Chunks{C(0, Read), U(40, Card), U(1000, Card), C(1085, ACK)}, 3000, r);
        QCOMPARE(r.answers, (QStringList{"A", "ACK"}));
        QCOMPARE(r.ms, (QList<qint64>{40, 85}));
        QVERIFY(r.violations.isEmpty());
    }
};

// Runs the tests without a GUI application, so no display is needed. The .moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestTapJudge)
#include "tst_tapjudge.moc"
