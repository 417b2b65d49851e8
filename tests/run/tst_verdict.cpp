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
constexpr qsizetype MaxLine = qsizetype(1) << 20;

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
        QTest::newRow("mode 2 lowercase") << 2 << UnitFrame("Ax", 2).replace("3A\r", "3a\r")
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

    // A script is read against a bound of its size and of its lines: an endless input ends
    // with status 2 and the reason, fast, and nothing is sent.
    void scriptInputIsBounded_data() {
        QTest::addColumn<QString>("shell"); // $RUN is kxpz-run --port DEVICE
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("yes(1) on standard input")
            << R"(yes 'pause 1ms' | $RUN --script -)"
            << QByteArray("kxpz-run: the script on standard input is longer than the limit of "
                          "16 MiB\n");
        QTest::newRow("/dev/zero") << R"($RUN --script /dev/zero)"
                                   << QByteArray("kxpz-run: /dev/zero line 1: the line is longer "
                                                 "than the limit of 1 MiB\n");
        QTest::newRow("a long line on standard input")
            << R"({ echo Read; head -c 1048577 /dev/zero | tr '\0' x; } | $RUN --script -)"
            << QByteArray("kxpz-run: standard input line 2: the line is longer than the limit of "
                          "1 MiB\n");
        QTest::newRow("a file past 16 MiB")
            << R"(yes 'pause 1ms' | head -c 16777217 >big.txt; $RUN --script big.txt)"
            << QByteArray("kxpz-run: the script big.txt is longer than the limit of 16 MiB\n");
    }
    void scriptInputIsBounded() {
        QFETCH(QString, shell);
        QFETCH(QByteArray, error);
        Line line;
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("RUN", RunPath() + " --port " + line.device());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), {"-c", shell + "; exit ${PIPESTATUS[-1]}"});
        QVERIFY(p.waitForFinished(20000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.startsWith(error), err.constData());
        QThread::msleep(50);
        QCOMPARE(line.unit->received(), QByteArray());
    }

    // A script at the bounds is taken whole.
    void scriptAtTheBoundsRuns() {
        Line line;
        QTemporaryDir dir;
        QFile file(dir.filePath("s.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# " + QByteArray(MaxLine - 3, 'x') + "\npause 1ms\n");
        file.close();
        const RunResult r = RunKxpz({"--port", line.device(), "--script", file.fileName()});
        QCOMPARE(r.exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
