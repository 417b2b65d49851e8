// What kxpz-run lets pass: an expectation holds only for a whole, intact frame; the examples
// that --help, the README and the manual pages give run; bad input is refused before anything
// is sent, with the reason.

#include "PtyPair.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"

#include <QJsonDocument>
#include <QJsonObject>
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

    // An answer longer than one reception (Engine::MaxReception, 10,921 characters) is judged
    // whole, from STX to its block check, right or spoilt; the monitor shows its receptions.
    void longAnswerIsJudgedWhole_data() {
        QTest::addColumn<int>("size"); // data characters
        QTest::addColumn<bool>("spoilt");
        for (int size : {12000, 32000}) {
            QTest::addRow("%d, right", size) << size << false;
            QTest::addRow("%d, spoilt", size) << size << true;
        }
    }
    void longAnswerIsJudgedWhole() {
        QFETCH(int, size);
        QFETCH(bool, spoilt);
        QByteArray data;
        for (int i = 0; i < size; ++i)
            data += char('0' + i % 10);
        QByteArray frame = UnitFrame("A" + data);
        const char check = frame.back();
        if (spoilt)
            frame.back() = char(check ^ 0x01);
        Line line;
        line.unit->answer({{{5, frame}}});
        const RunResult r = RunKxpz({"--port", line.device(), "Read", "expect A: " + data});
        const auto hex = [](char c) { return QByteArray(1, c).toHex().toUpper(); };
        QCOMPARE(r.exitCode, spoilt ? 1 : 0);
        QByteArray received;
        for (const QByteArray &text : r.texts())
            if (text.startsWith("RD:"))
                received += QByteArray::fromHex(text.mid(3));
        QCOMPARE(received.size(), frame.size());
        QVERIFY(received == frame);
        QCOMPARE(line.unit->received(), ReadFrame);
        if (!spoilt) {
            QVERIFY2(r.has("Outcome : A after 1 send"), r.out.right(2000).constData());
            QVERIFY2(r.has("Expect : met, A carrying \"" + data + '"'),
                     r.out.right(2000).constData());
            return;
        }
        const QByteArray fault =
            "block check " + hex(frame.back()) + ", " + hex(check) + " expected";
        QVERIFY2(r.has("Outcome : A after 1 send, not a whole frame: " + fault),
                 r.out.right(2000).constData());
        QVERIFY2(
            r.has("Expect : FAILED, wanted A carrying \"" + data + "\", got A (" + fault + ')'),
            r.out.right(2000).constData());
    }

    // A data frame that the unit sends 10 ms after its answer, within the quiet time, comes in
    // the same reception: the answer is the first whole frame and meets the expectation; the
    // data frame is answered as any other (ACK, or NAK and the resend's ACK), soon after it
    // ends, counted and reported.
    void dataFrameGluedToTheAnswer_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<bool>("spoilt"); // the data frame's first send has a wrong block check
        QTest::newRow("intact") << 1 << false;
        QTest::newRow("intact, mode 2") << 2 << false;
        QTest::newRow("spoilt, then resent") << 1 << true;
    }
    void dataFrameGluedToTheAnswer() {
        QFETCH(int, bcc);
        QFETCH(bool, spoilt);
        const QByteArray answer = UnitFrame("A1234", bcc);
        const QByteArray swipe = UnitFrame("A%SWIPED?", bcc);
        QByteArray bad = swipe; // spoilt rows are mode 1: the check is the last byte
        bad.back() = char(bad.back() ^ 0x01);
        const QByteArray ack("\x06"), nak("\x15");
        Line line;
        if (spoilt)
            line.unit->answer({{{5, answer}, {10, bad}}, {{5, swipe}}, {}});
        else
            line.unit->answer({{{5, answer}, {10, swipe}}, {}});
        const QByteArray read = bcc == 2 ? QByteArray::fromHex("02310333320d") : ReadFrame;
        const RunResult r = RunKxpz({"--port", line.device(), "--bcc", QString::number(bcc), "Read",
                                     "expect A: 1234", "pause 100ms"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.has("Outcome : A after 1 send, then 1 data frame of the unit"),
                 r.out.constData());
        QVERIFY2(r.has("Expect : met, A carrying \"1234\""), r.out.constData());
        QVERIFY2(r.out.contains(" 1 data frames answered (0 given up with DLE), exit status 0"),
                 r.out.constData());
        QCOMPARE(line.unit->received(), read + (spoilt ? nak + ack : ack));
        // The ACK follows the data frame's last byte as any data frame's does: after the quiet
        // time, well inside the answer time.
        const QList<ReceivedChunk> chunks = line.unit->chunks();
        QVERIFY(!chunks.isEmpty());
        const qint64 ackAfterMs = chunks.last().atMs - line.unit->lastSentMs();
        QVERIFY2(ackAfterMs >= 0 && ackAfterMs < 500, qPrintable(QString::number(ackAfterMs)));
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

    // A frame longer than one monitor line shows, or one that cannot be built as asked, is
    // refused before the port opens: status 2, the step and the limit named, nothing sent. The
    // check builds the frame as the run would: a Write line too long to pack is not sent as a
    // Write without data.
    void frameTooLongIsRefused_data() {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("reason");
        const QByteArray limit = "over the limit of 32766 bytes that one monitor line shows; "
                                 "nothing was sent";
        QTest::newRow("parameter of 40,000") << "Communication Check: " + QString(40000, u'1')
                                             << "the frame would be 40004 bytes long, " + limit;
        QTest::newRow("Write of 32,763")
            << "Write: " + QString(32763, u'2') << "the frame would be 32767 bytes long, " + limit;
        QTest::newRow("Write of 32,764")
            << "Write: " + QString(32764, u'2') << "the frame would be 32768 bytes long, " + limit;
        QTest::newRow("Write of 32,765")
            << "Write: " + QString(32765, u'2')
            << "the write data cannot be packed (Overflow: an occurrence ends at position "
               "32767, beyond 32766), so the frame would be " +
                   limit;
        QTest::newRow("Write Wait of 40,000, second line")
            << "Write Wait: x " + QString(40000, u'2')
            << "the write data cannot be packed (Overflow: an occurrence begins at position "
               "40001, beyond 32767), so the frame would be " +
                   limit;
        QTest::newRow("expect data of 32,765")
            << "expect C: " + QString(32765, u'2')
            << QByteArray("the data lines cannot be packed (Overflow: an occurrence ends at "
                          "position 32767, beyond 32766)");
    }
    // A script of exactly 16 MiB is taken and runs; one byte more is refused, nothing sent.
    void scriptOfExactlyTheSizeBound_data() {
        QTest::addColumn<int>("extra"); // bytes past 16 MiB
        QTest::newRow("16 MiB") << 0;
        QTest::newRow("16 MiB and a byte") << 1;
    }
    void scriptOfExactlyTheSizeBound() {
        QFETCH(int, extra);
        constexpr qint64 bound = qint64(16) << 20;
        Line line;
        QTemporaryDir dir;
        QFile file(dir.filePath("s.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A step, then comment lines of 1 MiB each (the newline included) up to the size.
        const QByteArray step = "pause 1ms\n";
        file.write(step);
        qint64 left = bound + extra - step.size();
        while (left > 0) {
            const qint64 size = qMin<qint64>(left, MaxLine);
            file.write("#" + QByteArray(size - 2, 'x') + "\n");
            left -= size;
        }
        file.close();
        QCOMPARE(file.size(), bound + extra);
        const RunResult r = RunKxpz({"--port", line.device(), "--script", file.fileName()});
        if (extra == 0) {
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(r.err.isEmpty(), r.err.constData());
            return;
        }
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, "kxpz-run: the script " + file.fileName().toUtf8() +
                            " is longer than the limit of 16 MiB\nTry 'kxpz-run --help' for "
                            "more information.\n");
        QThread::msleep(50);
        QCOMPARE(line.unit->received(), QByteArray());
    }

    // An answer whose block check is 03, the value of ETX, is a whole frame: the simulator's
    // card "A" answers 02 41 41 03 03, and the expectation holds.
    void blockCheckOfEtxsValue() {
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        sim.start(SimPath(), {"--link", link, "--card", "A"});
        QVERIFY(sim.waitForStarted(5000));
        QByteArray log;
        QVERIFY(WaitForOutput(sim, log, "unit ready"));
        const RunResult r = RunKxpz({"--port", link, "Read", "expect A: A"});
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.has("RD:02 41 41 03 03"), r.out.constData());
        QVERIFY2(r.has("Expect : met, A carrying \"A\""), r.out.constData());
    }

    // A frame longer than one monitor line shows is refused before the port opens: status 2,
    // the step and the limit named, nothing sent; one at the limit goes out whole.
    void frameTooLongIsRefused() {
        QFETCH(QString, step);
        QFETCH(QByteArray, reason);
        Line line;
        const RunResult r = RunKxpz({"--port", line.device(), "Read", step});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kxpz-run: step argument 2 (\"" + step.left(20).toLatin1()),
                 r.err.constData());
        QVERIFY2(r.err.contains(" characters)\"): " + reason + "\n"), r.err.constData());
        QVERIFY(r.out.isEmpty());
        QThread::msleep(50);
        QCOMPARE(line.unit->received(), QByteArray());
    }

    // A frame at the limit goes out whole.
    void frameAtTheLimitIsSent() {
        Line line;
        line.unit->answer({{{5, QByteArray("\x06")}}});
        const RunResult atLimit =
            RunKxpz({"--port", line.device(), "Communication Check: " + QString(32762, u'1')});
        QCOMPARE(atLimit.exitCode, 0);
        QCOMPARE(line.unit->received().size(), 32766);
    }

    // What a message quotes of a script: control bytes escaped as the log writes them, a long
    // line at most about 80 characters, once.
    void messagesQuoteScriptsSafely_data() {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("NUL") << QByteArray("Re\0ad\n", 6)
                             << QByteArray("kxpz-run: s.txt line 1 (\"Re\\x00ad\"): unknown "
                                           "command \"Re\\x00ad\";");
        QTest::newRow("a megabyte line") << QByteArray(1000000, 'x') + '\n'
                                         << "kxpz-run: s.txt line 1: unknown command \"" +
                                                QByteArray(80, 'x') + "... (1000000 characters)\";";
    }
    void messagesQuoteScriptsSafely() {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, error);
        Line line;
        QTemporaryDir dir;
        QFile file(dir.filePath("s.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(RunPath(), {"--port", line.device(), "--script", "s.txt"});
        QVERIFY(p.waitForFinished(20000));
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(p.exitCode(), 2);
        QVERIFY2(err.startsWith(error), err.constData());
        QVERIFY2(err.size() < 1000, QByteArray::number(err.size()).constData());
    }

    // Every error is said on standard error too, and with --format jsonl a usage or script
    // error is one error event on standard output.
    void errorsReachStandardError() {
        Line line;
        const RunResult failed = RunKxpz({"--port", line.device(), "Read", "expect A"});
        QCOMPARE(failed.exitCode, 1);
        QCOMPARE(failed.err, QByteArray("kxpz-run: failed: argument 2: expect A: wanted A, got "
                                        "no-response\n"));
        // One send reads "1 send".
        QVERIFY2(failed.out.contains("0 failed, 1 send, ") ||
                     failed.out.contains("1 failed, 1 send, "),
                 failed.out.constData());

        for (const QStringList &arguments :
             {QStringList{"--format", "jsonl", "--port", line.device(), "--bogus", "Read"},
              QStringList{"--format", "jsonl", "--port", line.device(), "Raed"},
              QStringList{"--port", line.device(), "--format=jsonl", "Read", "expect Q"}}) {
            const RunResult r = RunKxpz(arguments);
            QCOMPARE(r.exitCode, 2);
            const QList<QByteArray> lines = r.lines();
            QCOMPARE(lines.size(), 1);
            const QJsonObject event = QJsonDocument::fromJson(lines.first()).object();
            QCOMPARE(event.value("event").toString(), QStringLiteral("error"));
            QCOMPARE(event.value("exit").toInt(), 2);
            QVERIFY(!event.value("text").toString().isEmpty());
            QVERIFY2(r.err.startsWith("kxpz-run: " + event.value("text").toString().toUtf8()),
                     r.err.constData());
        }
    }

    // Only tcp:// and rfc2217:// are network ports: any other scheme is a malformed URL, not a
    // device path.
    void otherSchemesAreMalformed_data() {
        QTest::addColumn<QString>("port");
        QTest::newRow("telnet") << "telnet://192.0.2.7:23";
        QTest::newRow("udp") << "udp://192.0.2.7:4001";
        QTest::newRow("ssh") << "ssh://host:22";
        QTest::newRow("no host") << "serial:///dev/ttyS0";
    }
    void otherSchemesAreMalformed() {
        QFETCH(QString, port);
        const RunResult r = RunKxpz({"--port", port, "Read"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kxpz-run: malformed network port \"" + port.toUtf8() +
                                  "\": expected tcp://HOST:PORT or rfc2217://HOST:PORT\n"),
                 r.err.constData());
    }

    // kxpz-sim --nak N counts the sends of each command from each opening of the line: every
    // run against one simulator meets the same unit, locally and over TCP.
    void simulatorNaksEachOpening_data() {
        QTest::addColumn<bool>("overTcp");
        QTest::newRow("local line") << false;
        QTest::newRow("tcp") << true;
    }
    void simulatorNaksEachOpening() {
        QFETCH(bool, overTcp);
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        sim.start(SimPath(), QStringList{"--link", link, "--nak", "3"} +
                                 (overTcp ? QStringList{"--tcp", "0"} : QStringList()));
        QVERIFY(sim.waitForStarted(5000));
        QByteArray log;
        QVERIFY(WaitForOutput(sim, log, "unit ready"));
        QString port = link;
        if (overTcp) {
            const qsizetype at = log.indexOf("tcp 127.0.0.1:");
            QVERIFY(at >= 0);
            port = "tcp://127.0.0.1:" + QString::fromLatin1(log.mid(at + 14).split('\n').first());
        }
        for (int run = 1; run <= 3; ++run) {
            const RunResult r = RunKxpz({"--port", port, "Read", "expect NAK-overflow"});
            QVERIFY2(r.exitCode == 0, (QByteArray::number(run) + '\n' + r.out).constData());
            QVERIFY2(r.has("Outcome : NAK-overflow after 3 sends"), r.out.constData());
        }
        sim.terminate();
        sim.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(TestVerdict)
#include "tst_verdict.moc"
