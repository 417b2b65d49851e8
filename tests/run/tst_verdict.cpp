// What kxpz-run lets pass: an expectation holds only for a whole, intact frame; the examples
// that --help, the README and the manual pages give run; bad input is refused before anything
// is sent, with the reason.

#include "PtyPair.h"
#include "RunProcess.h"
#include "ScriptedUnit.h"

#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

const QByteArray ReadFrame = QByteArray::fromHex("02310332");

quint8 Xor(const QByteArray &bytes) {
    quint8 check = 0;
    for (char c : bytes)
        check ^= quint8(c);
    return check;
}
// A frame as the unit sends it: STX, body, ETX and the block check (mode 1 one byte, mode 2
// two hex digits and CR), over everything after STX.
QByteArray UnitFrame(const QByteArray &body, int mode = 1) {
    const quint8 check = Xor(body + '\x03');
    if (mode == 2)
        return '\x02' + body + '\x03' +
               QByteArray::number(check, 16).toUpper().rightJustified(2, '0') + '\r';
    return '\x02' + body + '\x03' + char(check);
}

struct Line {
    Line() : unit(std::make_unique<ScriptedUnit>(pty.master())) { KeepFromChildren(pty.master()); }
    PtyPair pty;
    std::unique_ptr<ScriptedUnit> unit;
    QString device() const { return pty.slavePath(); }
};

QString SimPath() {
    return QStringLiteral(KXPZ_SIM_PATH);
}

} // namespace

class TestVerdict : public QObject {
    Q_OBJECT
private slots:
    // An expectation of a response code holds only for one whole frame whose block check is
    // right in the mode in use; otherwise it fails with the reason, and the outcome says so.
    void expectationWantsAWholeFrame_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("fault"); // empty: the expectation holds

        const QByteArray card = UnitFrame("ACard");
        QByteArray spoiled = card;
        spoiled[spoiled.size() - 1] = char(~quint8(card.back()));
        const auto hex = [](char c) { return QByteArray(1, c).toHex().toUpper(); };
        QTest::newRow("whole") << 1 << card << QByteArray();
        QTest::newRow("ACK, then the frame") << 1 << QByteArray("\x06") + card << QByteArray();
        QTest::newRow("wrong block check")
            << 1 << spoiled
            << "block check " + hex(spoiled.back()) + ", " + hex(card.back()) + " expected";
        QTest::newRow("cut before ETX")
            << 1 << QByteArray::fromHex("0241436172") << QByteArray("the answer ends before ETX");
        QTest::newRow("no block check")
            << 1 << card.chopped(1) << QByteArray("the answer ends before its block check");
        QTest::newRow("a byte after it")
            << 1 << card + 'x' << QByteArray("1 character follows the block check");
        QTest::newRow("a server's text")
            << 1 << QByteArray("Ae\r\n") << QByteArray("the answer does not begin with STX");
        const QByteArray card2 = UnitFrame("ACard", 2);
        QTest::newRow("mode 2 whole") << 2 << card2 << QByteArray();
        QTest::newRow("mode 2 without CR")
            << 2 << card2.chopped(1)
            << QByteArray("the answer ends before the CR after its block check");
        // "Ax" closes with 3A: the digit A must be uppercase.
        QTest::newRow("mode 2 lowercase")
            << 2 << UnitFrame("Ax", 2).replace("3A\r", "3a\r")
            << QByteArray("block check 3a, 3A expected");
        QTest::newRow("mode 2, a one-byte check")
            << 2 << card << "block check " + card.right(1) + ", " + card2.mid(7, 2) + " expected";
    }
    void expectationWantsAWholeFrame() {
        QFETCH(int, bcc);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, fault);
        Line line;
        line.unit->answer({{{5, answer}}});
        const RunResult r =
            RunKxpz({"--port", line.device(), "--bcc", QString::number(bcc), "Read", "expect A"});
        QCOMPARE(r.exitCode, fault.isEmpty() ? 0 : 1);
        if (fault.isEmpty()) {
            QVERIFY2(r.has("Outcome : A after 1 send"), r.out.constData());
            QVERIFY2(r.has("Expect : met, A"), r.out.constData());
            return;
        }
        QVERIFY2(r.has("Outcome : A after 1 send, not a whole frame: " + fault), r.out.constData());
        QVERIFY2(r.has("Expect : FAILED, wanted A, got A (" + fault + ")"), r.out.constData());
    }

    // The simulator spoiling every frame's block check: the expectation fails, with both checks.
    void corruptedFrameFromTheSimulator() {
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        sim.start(SimPath(), {"--link", link, "--corrupt-every", "1"});
        QVERIFY(sim.waitForStarted(5000));
        QByteArray log;
        QVERIFY(WaitForOutput(sim, log, "unit ready"));
        const RunResult r = RunKxpz({"--port", link, "Read", "expect A"});
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.out.contains(", got A (block check "), r.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
