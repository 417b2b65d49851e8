// kxpz-run as a process against the scripted unit and the simulator on pseudo-terminals: the
// frames it puts on the line, its answers to data frames, its output and log, and its exit
// status.

#include "ChildSignal.h"
#include "FrameTable.h"
#include "LineStream.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"
#include "Ser2Net.h"
#include "SimProcess.h"
#include "Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray ACK("\x06"), NAK("\x15"), DLE("\x10");

const QByteArray CardAnswer = reference::frame("AFirst data\x1fSecond data\x1fThird data");
const QByteArray ReadFrame = FromHex("02 31 03 32");

const FrameRow &TableRow(const char *name) {
    for (const FrameRow &row : FrameTable())
        if (qstrcmp(row.name, name) == 0)
            return row;
    qFatal("no frame table row %s", name);
}

// The SD:/RD: lines of a run, without their time stamps.
QList<QByteArray> Traffic(const RunResult &r) {
    QList<QByteArray> lines;
    for (const QByteArray &text : r.texts())
        if (text.startsWith("SD:") || text.startsWith("RD:"))
            lines << text;
    return lines;
}

QByteArray HexLine(const char *direction, const QByteArray &bytes) {
    return direction + bytes.toHex(' ').toUpper();
}

// The speed of a terminal as the kernel holds it.
speed_t LineSpeed(const QString &path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? ::cfgetospeed(&tio) : speed_t(0);
}

double ChildCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestRun : public QObject {
    Q_OBJECT
private slots:
    // One frame table for both front ends: the window's catalogue test reads it too.
    void everyCommandFrame_data() {
        QTest::addColumn<int>("bcc");
        QTest::newRow("BCC 1 byte") << 1;
        QTest::newRow("BCC 2 hex digits and CR") << 2;
    }
    void everyCommandFrame() {
        QFETCH(int, bcc);
        Line line;
        QStringList arguments{"--port", line.device(), "--bcc", QString::number(bcc)};
        QList<Reply> acks;
        QByteArray expected;
        for (const FrameRow &row : FrameTable()) {
            arguments << QString::fromUtf8(row.step);
            acks << Reply{{5, ACK}};
            expected += bcc == 1 ? row.frameBcc1 : row.frameBcc2;
        }
        line.unit->answer(acks);
        const RunResult r = RunKxpz(arguments);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), expected);
        // Each frame on its own, as the monitor's traffic line shows it.
        for (const FrameRow &row : FrameTable()) {
            const QByteArray frame = bcc == 1 ? row.frameBcc1 : row.frameBcc2;
            QVERIFY2(r.has("SD:" + frame.toHex(' ').toUpper()), row.name);
        }
    }

    void shellForms() {
        // An empty parameter, a parameter with a backslash-escaped blank, a data line that
        // begins with a dash, and an empty data line.
        Line line;
        line.unit->answer({{{5, ACK}}, {{5, ACK}}, {{5, ACK}}});
        const RunResult r = RunKxpz({"--port", line.device(), R"(Communication Check: "")",
                                     R"(EEPROM Write: 1\ 2)", "Write: '-a' '' b"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), reference::frame(":") + reference::frame("t1 2") +
                                   reference::frame("3-a\x1f\x1f"
                                                    "b"));
    }

    void latin1Parameter() {
        // One byte on the line; the output line, a UTF-8 text, shows the character.
        Line line;
        line.unit->answer({{{5, ACK}}});
        const RunResult r = RunKxpz({"--port", line.device(), "EEPROM Open: p\u00e9"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), reference::frame("pp\xe9"));
        QVERIFY2(r.has("Step 1 (argument 1) : EEPROM Open: p\xc3\xa9"), r.out.constData());
    }

    void readWriteRead_data() {
        QTest::addColumn<QString>("lastExpect");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("expectations hold")
            << R"(expect A: "First data" "Second data" "Third data")" << 0;
        QTest::newRow("an expectation fails") << R"(expect A: "Card first")" << 1;
    }
    void readWriteRead() {
        QFETCH(QString, lastExpect);
        QFETCH(int, exitCode);
        QTemporaryDir dir;
        QProcess sim;
        const QString link = dir.filePath("unit");
        QVERIFY(!StartSim(sim, link).isEmpty());
        const QString script = dir.filePath("test.kxr");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# production test\n"
                   "Read\n"
                   "expect A: \"Card first\" \"Card second\" \"Card third\"\n"
                   "\n"
                   "Write: \"First data\" \"Second data\" \"Third data\"\n"
                   "expect C\n"
                   "Read\n" +
                   lastExpect.toUtf8() + "\n");
        file.close();
        const RunResult r = RunKxpz({"--port", link, "--script", script});
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(r.exitCode, exitCode);
        // The second Read returns the written data.
        QVERIFY2(r.has("RD:" + CardAnswer.toHex(' ').toUpper()), r.out.constData());
        QVERIFY(r.has("Status : Write verify response"));
        const QByteArray summary = exitCode == 0
                                       ? "Summary : 6 of 6 steps run, 3 expectations met, 0 failed"
                                       : "Summary : 6 of 6 steps run, 2 expectations met, 1 failed";
        QVERIFY2(r.out.contains(summary + ", 3 sends, 0 NAKs received"), r.out.constData());
        if (exitCode == 1) {
            QVERIFY2(
                r.has(
                    R"(Failed : line 8: expect A: "Card first": wanted A carrying "Card first", got A carrying "First data\x1FSecond data\x1FThird data")"),
                r.out.constData());
        }
    }

    void stdinScript() {
        Line line;
        line.unit->answer({{{5, CardAnswer}}});
        const RunResult r =
            RunKxpz({"--port", line.device(), "--script", "-"}, "Read\r\nexpect A\r\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), ReadFrame);
        QVERIFY(r.has("Expect : met, A"));
    }

    void nakTwiceThenAnswer() {
        Line line;
        line.unit->answer({{{5, NAK}}, {{5, NAK}}, {{5, CardAnswer}}});
        const RunResult r = RunKxpz({"--port", line.device(), "Read", "expect A"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(line.heard(), ReadFrame + ReadFrame + ReadFrame);
        QVERIFY(r.has("Status : Read response"));
        QVERIFY(r.has("Outcome : A after 3 sends"));
        QVERIFY2(r.out.contains("3 sends, 2 NAKs received"), r.out.constData());
    }

    void nakThreeTimes() {
        Line line;
        line.unit->answer({{{5, NAK}}, {{5, NAK}}, {{5, NAK}}, {{5, NAK}}});
        const RunResult r = RunKxpz({"--port", line.device(), "Read"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(line.heard(), ReadFrame + ReadFrame + ReadFrame); // no fourth send
        QVERIFY2(
            r.has(R"(Status : Communication Data Error. Data send over flow.\r\n[NAK] Received)"),
            r.out.constData());
        QVERIFY(r.has("Outcome : NAK-overflow after 3 sends"));
        QVERIFY2(r.out.contains("3 sends, 3 NAKs received"), r.out.constData());
        // Expected, the overflow is no failure.
        line.unit->answer({{{5, NAK}}, {{5, NAK}}, {{5, NAK}}});
        QCOMPARE(RunKxpz({"--port", line.device(), "Read", "expect NAK-overflow"}).exitCode, 0);
    }

    void silence() {
        Line line;
        const RunResult r = RunKxpz({"--port", line.device(), "Read"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(line.heard(), ReadFrame);
        QVERIFY(r.has("Status : Communication error.  No response"));
        QVERIFY(r.has("Failed : argument 1: Read: the command failed: No response"));
        const RunResult e = RunKxpz({"--port", line.device(), "Read", "expect A"});
        QCOMPARE(e.exitCode, 1);
        QVERIFY2(e.has("Expect : FAILED, wanted A, got no-response"), e.out.constData());
    }

    void listenAcksCleanSwipes() {
        Line line;
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "listen 2 frames 20s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        line.unit->send({{0, CardAnswer}, {400, reference::frame("AOther card")}});
        QVERIFY(run.waitForFinished(20000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(line.heard(), ACK + ACK);
        QVERIFY2(out.contains("2 data frames answered (0 given up with DLE)"), out.constData());
    }

    void listenSpoiledSwipe() {
        Line line;
        const QByteArray bad = reference::spoiled("ACard");
        // The unit sends the frame again after each NAK, spoiled each time.
        line.unit->answer({{{5, bad}}, {{5, bad}}});
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "listen 1 frame 20s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        line.unit->send({{0, bad}});
        QVERIFY(run.waitForFinished(20000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 1);
        QCOMPARE(line.heard(), NAK + NAK + DLE);
        QCOMPARE(out.count("   <BCC Error>"), 3);
        QVERIFY2(out.contains("Status : Communication error.  Communication Data "
                              "Error\\r\\nNAK send over flow"),
                 out.constData());
        QVERIFY2(out.contains("1 data frames answered (1 given up with DLE)"), out.constData());
    }

    void listenAgainstSimulator() {
        QTemporaryDir dir;
        QProcess sim;
        const QString link = dir.filePath("unit");
        QVERIFY(!StartSim(sim, link, {"--swipe-every", "0.2"}).isEmpty());
        const RunResult r = RunKxpz({"--port", link, "listen 3 frames 20s"});
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count("SD:06"), 3);
        QVERIFY2(r.out.contains("3 data frames answered (0 given up with DLE)"), r.out.constData());
    }

    void usageErrorsSendNothing_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("unknown command")
            << QStringList{"Read", "Raed"} << QStringList() << QString()
            << QByteArray("kxpz-run: step argument 2 (\"Raed\"): unknown command \"Raed\"");
        QTest::newRow("bad setting")
            << QStringList{"Read"} << QStringList{"--settings", "9600,e,9,1"} << QString()
            << QByteArray("bad --settings \"9600,e,9,1\"");
        QTest::newRow("outside Latin-1")
            << QStringList{"Read", "Communication Check: 12\u20ac4"} << QStringList() << QString()
            << QByteArray("step argument 2 (\"Communication Check: 12\xe2\x82\xac"
                          "4\"): Character \"\xe2\x82\xac\" (U+20AC) cannot be sent");
        QTest::newRow("script line that does not parse")
            << QStringList() << QStringList() << "Read\n# fine so far\nEEPROM Read: \"10\nRead\n"
            << QByteArray("test.kxr line 3 (\"EEPROM Read: \"10\"): a quote \" is not closed");
        QTest::newRow("data line outside Latin-1 in a script")
            << QStringList() << QStringList() << "Read\nexpect A\nWrite: ok \u65e5\n"
            << QByteArray(
                   "line 3 (\"Write: ok \xe6\x97\xa5\"): Character \"\xe6\x97\xa5\" (U+65E5)");
        QTest::newRow("log cannot be opened")
            << QStringList{"Read"} << QStringList{"--log", "/nonexistent-folder/run.log"}
            << QString()
            << QByteArray("kxpz-run: cannot open the log /nonexistent-folder/run.log: ");
        QTest::newRow("expect first")
            << QStringList{"expect A", "Read"} << QStringList() << QString()
            << QByteArray("step argument 1 (\"expect A\"): expect must "
                          "follow a command");
    }
    void usageErrorsSendNothing() {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, options);
        QFETCH(QString, script);
        QFETCH(QByteArray, error);
        Line line;
        line.unit->answer({{{5, ACK}}});
        QTemporaryDir dir;
        QStringList arguments = QStringList{"--port", line.device()} + options;
        if (!script.isEmpty()) {
            QFile file(dir.filePath("test.kxr"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(script.toUtf8());
            file.close();
            arguments << "--script" << file.fileName();
        }
        const RunResult r = RunKxpz(arguments + steps);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(error), r.err.constData());
        QVERIFY(r.err.endsWith("Try 'kxpz-run --help' for more information.\n"));
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(line.heard(), QByteArray());
    }

    void scriptNotUtf8() {
        QTemporaryDir dir;
        QFile file(dir.filePath("bad.kxr"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Read\nEEPROM Open: \xff\xfe\n");
        file.close();
        const RunResult r = RunKxpz({"--port", "/dev/null", "--script", file.fileName()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("bad.kxr line 2: the line is not UTF-8 text"), r.err.constData());
    }

    void portCannotBeOpened() {
        QTemporaryDir dir;
        const QString device = dir.filePath("no-such-device");
        const RunResult r = RunKxpz({"--port", device, "Read"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("kxpz-run: cannot open " + device.toUtf8() +
                                ": No such file or directory"),
                 r.err.constData());
    }

    // The line going away in the middle of a script, the local device or the ser2net in
    // front of it, ends the run at once with status 3, what went away named once, and nothing
    // spins on the dead line.
    void lineGoesAway_data() {
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("step");
        for (const bool network : {false, true}) {
            const QByteArray kind = network ? "ser2net, " : "device, ";
            QTest::newRow(kind + "while listening") << network << QStringLiteral("listen 60s");
            QTest::newRow(kind + "while waiting for an answer")
                << network << QStringLiteral("Read");
        }
    }
    void lineGoesAway() {
        QFETCH(bool, network);
        QFETCH(QString, step);
        Line line;
        line.unit->answer({{{5, CardAnswer}}}); // the first Read only: the second hears nothing
        Ser2Net server;
        QString error;
        if (network)
            QVERIFY2(server.start(Ser2Net::Mode::Rfc2217, line.device(), 0, error),
                     qPrintable(error));
        const double cpuBefore = ChildCpuSeconds();
        QProcess run;
        run.start(RunPath(), {"--port", network ? server.url() : line.device(), "Read",
                              "pause 300ms", step, "Read"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 3"));
        QThread::msleep(100);
        if (network) {
            server.kill();
        } else {
            line.unit.reset();
            line.pty.closeMaster();
        }
        QElapsedTimer gone;
        gone.start();
        QVERIFY(run.waitForFinished(10000));
        const qint64 exitAfter = gone.elapsed();
        out += run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 3);
        QVERIFY2(exitAfter < 3000, QByteArray::number(exitAfter).constData());
        QVERIFY2(out.contains("Status : Read response"), out.constData()); // the first Read
        const QByteArray named = network ? "127.0.0.1:" + QByteArray::number(server.port())
                                         : "The device " + line.device().toUtf8() + " went away";
        QVERIFY2(err.startsWith("kxpz-run: port lost: ") && err.contains(named), err.constData());
        QCOMPARE(err.count('\n'), 1); // said once
        QVERIFY2(out.contains("Port lost : ") && out.contains(named), out.constData());
        QVERIFY2(out.contains("exit status 3"), out.constData());
        const double cpu = ChildCpuSeconds() - cpuBefore;
        QVERIFY2(cpu < 0.5, QByteArray::number(cpu).constData());
    }

    void logHoldsEveryLine() {
        Line line;
        line.unit->answer({{{5, NAK}}, {{5, CardAnswer}}});
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QFile old(log);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier line\n"); // appended to, never replaced
        old.close();
        const RunResult r =
            RunKxpz({"--port", line.device(), "--log", log, "Read", "expect A", "pause 10ms"});
        QCOMPARE(r.exitCode, 0);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "earlier line\n" + r.out);
        QVERIFY(r.lines().size() > 8);
    }

    void logSurvivesSigkill() {
        Line line;
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "--log", log, "listen 60s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        line.unit->send({{0, CardAnswer}, {300, CardAnswer}});
        QVERIFY(WaitForOutput(run, out, "SD:06"));
        QVERIFY(WaitForOutput(run, out, "Status : Read response\n", 5000));
        QThread::msleep(600); // the second swipe and its answer
        QVERIFY(SignalChild(run, SIGKILL));
        QVERIFY(run.waitForFinished(5000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::CrashExit);
        QCOMPARE(out.count("SD:06"), 2);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();
        // The log is written first, so it holds everything standard output showed.
        QVERIFY2(logged.startsWith(out), (out + "\n----\n" + logged).constData());
    }

    // Standard output takes an exchange's lines at the next wait: while the run waits, it holds
    // every line of the steps before, in their order, and a kill then takes none of them away.
    void linesAreOutWhileTheRunWaits() {
        Line line;
        line.unit->answer({{{5, CardAnswer}}});
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "Read", "expect A", "listen 60s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 3"));
        QThread::msleep(200);
        QVERIFY(SignalChild(run, SIGKILL));
        QVERIFY(run.waitForFinished(5000));
        out += run.readAllStandardOutput();
        QList<QByteArray> texts;
        for (const QByteArray &text : out.split('\n'))
            if (!text.isEmpty())
                texts << text.mid(text.indexOf(' ') + 1);
        const QList<QByteArray> expected = {"Start kxpz-run " KXPZ_VERSION,
                                            "Open " + line.device().toUtf8() + " 9600,e,7,1",
                                            "Step 1 (argument 1) : Read",
                                            "SD:02 31 03 32",
                                            "RD:" + CardAnswer.toHex(' ').toUpper(),
                                            "Status : Read response",
                                            "Outcome : A after 1 send",
                                            "Step 2 (argument 2) : expect A",
                                            "Expect : met, A",
                                            "Step 3 (argument 3) : listen 60s"};
        QCOMPARE(texts, expected);
    }

    // With both channels on one terminal, what goes to standard error comes after the lines of
    // standard output that were made before it.
    void standardErrorKeepsItsPlace() {
        Line line;
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(RunPath(), {"--port", line.device(), "Read"});
        QVERIFY(run.waitForFinished(10000));
        QList<QByteArray> texts;
        for (const QByteArray &text : run.readAll().split('\n'))
            if (!text.isEmpty())
                texts << (text.startsWith("kxpz-run:") ? text : text.mid(text.indexOf(' ') + 1));
        const qsizetype failed =
            texts.indexOf("Failed : argument 1: Read: the command failed: No response");
        QVERIFY2(failed > 0, texts.join('\n').constData());
        QCOMPARE(texts.value(failed + 1),
                 QByteArray("kxpz-run: failed: argument 1: Read: the command failed: No response"));
        QVERIFY(texts.value(failed + 2).startsWith("Summary : "));
    }

    void jsonLines() {
        Line line;
        line.unit->answer({{{5, NAK}}, {{5, CardAnswer}}});
        const RunResult r =
            RunKxpz({"--port", line.device(), "--format", "jsonl", "Read", "expect A"});
        QCOMPARE(r.exitCode, 0);
        QList<QJsonObject> traffic;
        QJsonObject status, summary;
        for (const QByteArray &text : r.lines()) {
            QJsonParseError error{};
            const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
            QVERIFY2(doc.isObject(), text.constData());
            const QJsonObject o = doc.object();
            QVERIFY(o.value("time").toString().contains('T'));
            if (o.value("event") == "traffic")
                traffic << o;
            else if (o.value("event") == "status")
                status = o;
            else if (o.value("event") == "summary")
                summary = o;
        }
        QCOMPARE(traffic.size(), 4);
        QCOMPARE(traffic[0].value("direction").toString(), QStringLiteral("SD"));
        QCOMPARE(traffic[0].value("hex").toString(), QStringLiteral("02 31 03 32"));
        QCOMPARE(traffic[1].value("direction").toString(), QStringLiteral("RD"));
        QCOMPARE(traffic[1].value("hex").toString(), QStringLiteral("15"));
        QCOMPARE(traffic[3].value("hex").toString(),
                 QString::fromLatin1(CardAnswer.toHex(' ').toUpper()));
        QCOMPARE(status.value("text").toString(), QStringLiteral("Status : Read response"));
        QCOMPARE(status.value("status").toString(), QStringLiteral("Read response"));
        QCOMPARE(status.value("code").toString(), QStringLiteral("A"));
        QCOMPARE(summary.value("sends").toInt(), 2);
        QCOMPARE(summary.value("naksReceived").toInt(), 1);
        QCOMPARE(summary.value("expectationsMet").toInt(), 1);
        QCOMPARE(summary.value("exit").toInt(), 0);
    }

    void asciiView() {
        Line line;
        line.unit->answer({{{5, reference::frame("AAB\rC")}}});
        const RunResult r = RunKxpz({"--port", line.device(), "--ascii", "Read"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.has(R"(SD: \x021\x032)"), r.out.constData());
        // CR is the monitor's 0x01 mark in the ASCII view.
        QVERIFY2(r.out.contains(R"(RD: \x02AAB\x01C\x03)"), r.out.constData());
    }

    void noWidgetsLoaded() {
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), {RunPath()});
        QVERIFY(ldd.waitForFinished(10000));
        const QByteArray libraries = ldd.readAllStandardOutput();
        QVERIFY2(libraries.contains("libQt6Core.so"), libraries.constData());
        QVERIFY(libraries.contains("libQt6SerialPort.so"));
        for (const char *library :
             {"libQt6Widgets", "libQt6Gui", "libX11", "libxcb", "libGL", "libEGL", "libxkbcommon"})
            QVERIFY2(!libraries.contains(library), library);
    }

    // The same production test over every kind of port: the frames on the line are those of the
    // frame table, as over the local pseudo-terminal, and so are the unit's answers.
    void readWriteReadOverNetwork_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("local pseudo-terminal") << "local";
        QTest::newRow("kxpz-sim --tcp") << "sim-tcp";
        QTest::newRow("ser2net rfc2217") << "rfc2217";
        QTest::newRow("ser2net raw") << "raw";
    }
    void readWriteReadOverNetwork() {
        QFETCH(QString, kind);
        SimProcess sim;
        QVERIFY(sim.start(kind == "sim-tcp" ? QStringList{"--tcp", "0"} : QStringList()));
        Ser2Net server;
        QString port = sim.device;
        if (kind == "sim-tcp") {
            QVERIFY(sim.tcpPort != 0);
            port = QStringLiteral("tcp://127.0.0.1:%1").arg(sim.tcpPort);
        } else if (kind != "local") {
            QString error;
            QVERIFY2(server.start(kind == "rfc2217" ? Ser2Net::Mode::Rfc2217 : Ser2Net::Mode::Raw,
                                  sim.device, 0, error),
                     qPrintable(error));
            port = server.url();
        }
        const FrameRow &read = TableRow("Read"), &write = TableRow("Write");
        const RunResult r =
            RunKxpz({"--port", port, read.step,
                     R"(expect A: "Card first" "Card second" "Card third")", write.step, "expect C",
                     read.step, R"(expect A: "First data" "Second data" "Third data")"});
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        const QByteArray data = "First data\x1fSecond data\x1fThird data";
        const QList<QByteArray> expected = {
            HexLine("SD:", read.frameBcc1),
            HexLine("RD:", reference::frame("ACard first\x1f"
                                            "Card second\x1f"
                                            "Card third")),
            HexLine("SD:", write.frameBcc1),
            HexLine("RD:", reference::frame("C" + data)),
            HexLine("SD:", read.frameBcc1),
            HexLine("RD:", reference::frame("A" + data)),
        };
        QCOMPARE(Traffic(r), expected);
        QTRY_COMPARE(sim.heard(), read.frameBcc1 + write.frameBcc1 + read.frameBcc1);
        QVERIFY2(r.has("Open " + port.toUtf8() + " 9600,e,7,1"), r.out.constData());
        QVERIFY2(r.out.contains("Summary : 6 of 6 steps run, 3 expectations met, 0 failed, 3 "
                                "sends, 0 NAKs received"),
                 r.out.constData());
    }

    // --settings reaches the line behind an rfc2217 server; over raw TCP the line keeps the
    // server's own settings.
    void settingsOverNetwork_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("speed"); // the terminal's speed while kxpz-run holds the port
        QTest::newRow("rfc2217: sent") << int(Ser2Net::Mode::Rfc2217) << int(B19200);
        QTest::newRow("raw: not sent anywhere") << int(Ser2Net::Mode::Raw) << int(B9600);
    }
    void settingsOverNetwork() {
        QFETCH(int, mode);
        QFETCH(int, speed);
        Line line;
        Ser2Net server;
        QString error;
        QVERIFY2(server.start(Ser2Net::Mode(mode), line.device(), 0, error), qPrintable(error));
        QProcess run;
        run.start(RunPath(), {"--port", server.url(), "--settings", "19200,e,7,1", "pause 3s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        // A raw server may still be opening the terminal when the connection is up; until then
        // the terminal has the system's default speed.
        QTRY_COMPARE_WITH_TIMEOUT(int(LineSpeed(line.device())), speed, 2500);
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(out.contains("Open " + server.url().toUtf8() + " 19200,e,7,1\n"), out.constData());
        QCOMPARE(line.heard(), QByteArray());
    }

    // A URL that does not parse is a usage error: nothing is opened, nothing sent.
    void malformedUrl_data() {
        QTest::addColumn<QString>("url"); // %1: the port of a listening server
        QTest::addColumn<QString>("reason");
        const QString hostPort = QStringLiteral("expected HOST:PORT after the scheme, HOST a name, "
                                                "an IPv4 address or an IPv6 address in brackets");
        QTest::newRow("no port") << "tcp://127.0.0.1" << hostPort;
        QTest::newRow("a path after the port") << "tcp://127.0.0.1:%1/unit" << hostPort;
        QTest::newRow("bracket not closed") << "rfc2217://[::1:%1" << hostPort;
        QTest::newRow("port out of range") << "rfc2217://127.0.0.1:70000"
                                           << "the port number must be from 1 to 65535";
        QTest::newRow("IPv4 in brackets") << "tcp://[127.0.0.1]:%1"
                                          << "\"127.0.0.1\" is no IPv6 address";
        QTest::newRow("host name with a leading dash") << "rfc2217://-unit:%1"
                                                       << "\"-unit\" is no host name";
    }
    void malformedUrl() {
        QFETCH(QString, url);
        QFETCH(QString, reason);
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        if (url.contains("%1"))
            url = url.arg(server.serverPort());
        const RunResult r = RunKxpz({"--port", url, "Read"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(QString::fromUtf8(r.err),
                 QStringLiteral("kxpz-run: malformed network port \"%1\": %2\n"
                                "Try 'kxpz-run --help' for more information.\n")
                     .arg(url, reason));
        QCOMPARE(r.out, QByteArray());
        QVERIFY(!server.waitForNewConnection(200));
    }

    void connectionRefused_data() {
        QTest::addColumn<QString>("form"); // %1: a port that nothing listens on
        QTest::addColumn<QString>("target");
        QTest::newRow("tcp, IPv4") << "tcp://127.0.0.1:%1"
                                   << "127.0.0.1:%1";
        QTest::newRow("rfc2217, IPv6") << "rfc2217://[::1]:%1"
                                       << "[::1]:%1";
    }
    void connectionRefused() {
        QFETCH(QString, form);
        QFETCH(QString, target);
        const quint16 port = Ser2Net::FreePort();
        const QString url = form.arg(port);
        const RunResult r = RunKxpz({"--port", url, "Read"});
        QCOMPARE(r.exitCode, 3);
        const QByteArray named = QStringLiteral("cannot open %1: Cannot connect to %2: ")
                                     .arg(url, target.arg(port))
                                     .toUtf8();
        QVERIFY2(r.err.startsWith("kxpz-run: " + named), r.err.constData());
        QVERIFY2(r.out.contains("Summary : 0 of 1 steps run"), r.out.constData());
    }

    void versionAndHelp() {
        const RunResult v = RunKxpz({"--version"});
        QCOMPARE(v.exitCode, 0);
        QCOMPARE(v.out, QByteArray("kxpz-run " KXPZ_VERSION "\n"));
        const RunResult h = RunKxpz({"--help"});
        QCOMPARE(h.exitCode, 0);
        QVERIFY(h.out.startsWith("Usage: kxpz-run --port DEVICE"));
        for (const char *text :
             {"--settings", "--bcc", "--script", "--format", "--ascii", "--log", "--list-ports",
              "Examples:", "expect A: \"First data\"", "listen 5 frames", "pause 500ms",
              "Exit status:", "tcp://HOST:PORT", "rfc2217://HOST:PORT",
              "--port tcp://192.0.2.7:4001", "--port rfc2217://[2001:db8::7]:2217",
              "in this mode --settings is not sent anywhere"})
            QVERIFY2(h.out.contains(text), text);
    }

    void listPorts_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("kxpz-run") << RunPath();
        QTest::newRow("kxpz-demo") << QStringLiteral(KXPZ_DEMO_PATH);
    }
    void listPorts() {
        QFETCH(QString, program);
        QProcess p;
        p.start(program, {"--list-ports"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QByteArray out = p.readAllStandardOutput();
        QVERIFY2(out == "No serial ports found.\n" || out.startsWith("/dev/"), out.constData());
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }

    // A line that never goes quiet: kxpz-run shows every byte once, in order, in receptions no
    // longer than the engine's bound, stays responsive, answers a clean frame once the line is
    // quiet again, and logs the very lines it prints.
    void gapFreeStreamIsShownWhole_data() {
        QTest::addColumn<bool>("ascii");
        QTest::newRow("HEX view") << false;
        QTest::newRow("ASCII view") << true;
    }
    void gapFreeStreamIsShownWhole() {
        QFETCH(bool, ascii);
        const QByteArray sent = stream::randomBytes(3 * StreamBound + 777, 16);
        const QByteArray clean = reference::frame("A123");
        // The ASCII view marks NUL and CR alike.
        QByteArray shown = sent + clean;
        if (ascii)
            shown.replace('\0', '\x01').replace('\r', '\x01');
        Line line;
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        // 8 data bits without parity, so that the pseudo-terminal passes every byte value.
        QStringList arguments{"--port", line.device(), "--settings", "9600,n,8,1", "--log", log};
        if (ascii)
            arguments << "--ascii";
        const int listenMs = 12000;
        arguments << QStringLiteral("listen %1s").arg(listenMs / 1000);
        QProcess run;
        // A failed check leaves no kxpz-run behind.
        const auto stop = qScopeGuard([&run] {
            run.kill();
            run.waitForFinished(5000);
        });
        run.start(RunPath(), arguments);
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        line.unit->send({{0, sent}});

        // Only kxpz-run's side is looked at while the unit writes.
        QElapsedTimer clock;
        clock.start();
        while (shownBytes(out, ascii) < sent.size() && clock.elapsed() < listenMs &&
               run.state() != QProcess::NotRunning) {
            run.waitForReadyRead(50);
            out += run.readAllStandardOutput();
        }
        QCOMPARE(shownBytes(out, ascii), sent.size());

        // Quiet again: once every exchange the stream started has ended, a clean data frame is
        // acknowledged as usual.
        QTest::qWait(1500);
        out += run.readAllStandardOutput();
        const qsizetype answered = line.unit->received().size();
        const qsizetype linesBefore = out.count('\n');
        line.unit->send({{0, clean}});
        QVERIFY2(WaitForOutput(run, out, "Status : Read response\n", listenMs), out.constData());
        QTRY_COMPARE_WITH_TIMEOUT(line.unit->received().mid(answered), ACK, 5000);

        // The listen time runs out as usual and the run ends with its summary.
        QVERIFY(run.waitForFinished(listenMs + 30000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(line.unit->received().mid(answered), ACK);

        RunResult r;
        r.out = out;
        const QList<QByteArray> texts = r.texts();
        const QByteArray cleanLine = ascii ? R"(RD: \x02A123\x03r)" : "RD:02 41 31 32 33 03 72";
        QCOMPARE(texts.mid(linesBefore, 3),
                 (QList<QByteArray>{cleanLine, ascii ? R"(SD: \x06)" : "SD:06",
                                    "Status : Read response"}));
        // Listened for the time asked, give or take a loaded machine's delay.
        const QByteArray listenLine = texts.at(texts.size() - 3);
        QVERIFY2(listenLine.startsWith("Listen : 1 data frames answered, 0 given up with DLE, in "),
                 listenLine.constData());
        const double listened = listenLine.split(' ').at(12).toDouble();
        QVERIFY2(listened >= listenMs / 1000.0 && listened < listenMs / 1000.0 + 10,
                 listenLine.constData());
        QVERIFY2(texts.last().startsWith("Summary : 1 of 1 steps run, ") &&
                     texts.last().endsWith(", 1 data frames answered (0 given up with DLE), "
                                           "exit status 0"),
                 texts.last().constData());

        // Every byte in exactly one "RD:" line, in order; no line longer than the bound.
        const QList<QByteArray> got = receptions(out, ascii);
        const QByteArray fault = stream::receptionsFault(got, shown, StreamBound);
        QVERIFY2(fault.isEmpty(), fault.constData());
        // No box: the only lines are the run's own and the traffic.
        for (const QByteArray &text : texts)
            for (const char *title : {"Warning: ", "Communication Error: "})
                QVERIFY2(!text.startsWith(title), text.constData());

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();
        if (!ascii) {
            QCOMPARE(logged.size(), out.size());
            QVERIFY(logged == out);
            return;
        }
        // With --ascii the log keeps the traffic in hex: the same receptions, line for line.
        QCOMPARE(logged.count('\n'), out.count('\n'));
        QList<QByteArray> inHex = receptions(logged, false);
        for (QByteArray &bytes : inHex) // as the ASCII view shows them: NUL and CR as 0x01
            bytes.replace('\0', '\x01').replace('\r', '\x01');
        QVERIFY(inHex == got);
    }

private:
    // The engine's bound on one reception: three characters a byte in the HEX view stay within
    // 16-bit text positions.
    static constexpr qsizetype StreamBound = 10921;

    // The bytes of the "RD:" lines of kxpz-run's output, in order; an ASCII line is the
    // monitor's text with the record's escapes undone.
    static QList<QByteArray> receptions(const QByteArray &out, bool ascii) {
        QList<QByteArray> all;
        qsizetype from = 0;
        for (qsizetype end = out.indexOf('\n'); end >= 0; end = out.indexOf('\n', from)) {
            const QByteArray line = out.mid(from, end - from);
            from = end + 1;
            const QByteArray text = line.mid(line.indexOf(' ') + 1);
            if (!ascii && text.startsWith("RD:"))
                all << QByteArray::fromHex(text.mid(3));
            else if (ascii && text.startsWith("RD: "))
                all << unescape(QString::fromUtf8(text.mid(4)).toLatin1());
        }
        return all;
    }
    static qsizetype shownBytes(const QByteArray &out, bool ascii) {
        return receptions(out, ascii).join().size();
    }
    static QByteArray unescape(const QByteArray &text) {
        QByteArray bytes;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text.at(i);
            if (c != '\\' || i + 1 >= text.size()) {
                bytes += c;
                continue;
            }
            const char e = text.at(++i);
            if (e == 'x') {
                bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
                i += 2;
            } else {
                bytes += e == 'r' ? '\r' : e == 'n' ? '\n' : e == 't' ? '\t' : e;
            }
        }
        return bytes;
    }
};

QTEST_GUILESS_MAIN(TestRun)
#include "tst_run.moc"
