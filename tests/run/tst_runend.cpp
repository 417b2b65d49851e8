// How a kxpz-run run ends when nobody watches: on a signal, with a log that cannot be written,
// with standard output closed early; each end still writes its Close, Summary and log lines.

#include "ChildSignal.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"
#include "SimProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray ReadFrame = QByteArray::fromHex("02310332");

const QByteArray CardAnswer = reference::frame("ACard data");

// The lines of text without their time stamps.
QList<QByteArray> Texts(const QByteArray &out) {
    QList<QByteArray> texts;
    for (const QByteArray &line : out.split('\n'))
        if (!line.isEmpty())
            texts << line.mid(line.indexOf(' ') + 1);
    return texts;
}

} // namespace

class TestRunEnd : public QObject {
    Q_OBJECT
private slots:
    // A signal ends the step in progress, closes the port and writes Close and the Summary on
    // standard output and in the log; the status is 128 + the signal's number.
    void signalEndsTheRun_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QByteArray>("waitFor"); // the output that shows the step is under way
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            const QByteArray name = signal == SIGINT    ? "SIGINT"
                                    : signal == SIGTERM ? "SIGTERM"
                                                        : "SIGHUP";
            QTest::newRow(name + " in a listen")
                << signal << QStringLiteral("listen 30s") << QByteArray("Step 1");
            QTest::newRow(name + " in a transaction's wait")
                << signal << QStringLiteral("Read") << QByteArray("SD:02 31 03 32");
        }
    }
    void signalEndsTheRun() {
        QFETCH(int, signal);
        QFETCH(QString, step);
        QFETCH(QByteArray, waitFor);
        Line line; // the unit stays silent: the Read waits its full second for an answer
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "--log", log, step});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, waitFor));
        QVERIFY(SignalChild(run, signal));
        QVERIFY(run.waitForFinished(5000));
        out += run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 128 + signal);
        const QByteArray name = signal == SIGINT    ? "SIGINT"
                                : signal == SIGTERM ? "SIGTERM"
                                                    : "SIGHUP";
        const QList<QByteArray> texts = Texts(out);
        const QByteArray interrupted =
            "Interrupted : " + name + " during step 1 (argument 1: " + step.toLatin1() + ")";
        QVERIFY2(texts.contains(interrupted), out.constData());
        QVERIFY2(texts.contains("Close " + line.device().toLatin1()), out.constData());
        QVERIFY2(texts.last().startsWith("Summary : 1 of 1 steps run") &&
                     texts.last().endsWith("exit status " + QByteArray::number(128 + signal)),
                 out.constData());
        QVERIFY2(
            texts.contains("Failed : argument 1: " + step.toLatin1() + ": interrupted by " + name),
            out.constData());
        QVERIFY2(err.contains("kxpz-run: " + name + " during step 1"), err.constData());
        // The log holds every line that standard output showed, the last ones too.
        QCOMPARE(ReadAll(log), out);
        // The frame that was going out went out whole, and nothing followed it.
        QThread::msleep(100);
        QCOMPARE(line.unit->received(), step == "Read" ? ReadFrame : QByteArray());
    }

    // A signal before the run has begun ends it as a later one does: the Summary, the report
    // and 128 + its number, over one unit and over many, and nothing is sent. It comes while
    // the script is still read (a FIFO that no one writes yet holds the run there), or it is
    // held (blocked) across exec and so is there from the first instant.
    void earlySignalEndsTheRun_data() {
        QTest::addColumn<int>("units");
        QTest::addColumn<bool>("held");
        for (const int units : {1, 2}) {
            const QByteArray many = units == 1 ? "one unit" : "two units";
            QTest::newRow(many + ", while the script is read") << units << false;
            QTest::newRow(many + ", held across exec") << units << true;
        }
    }
    void earlySignalEndsTheRun() {
        QFETCH(int, units);
        QFETCH(bool, held);
        std::vector<std::unique_ptr<Line>> lines;
        QStringList arguments;
        for (int i = 0; i < units; ++i) {
            lines.push_back(std::make_unique<Line>());
            arguments << "--port" << lines.back()->device();
        }
        QTemporaryDir dir;
        const QString report = dir.filePath("report.xml");
        const QString script = dir.filePath("script");
        QCOMPARE(::mkfifo(QFile::encodeName(script).constData(), 0600), 0);
        arguments << "--junit" << report << "--script" << script;
        QProcess run;
        if (held)
            run.setChildProcessModifier([] {
                sigset_t term;
                sigemptyset(&term);
                sigaddset(&term, SIGTERM);
                ::sigprocmask(SIG_BLOCK, &term, nullptr);
            });
        run.start(RunPath(), arguments);
        QVERIFY(run.waitForStarted(5000));
        // kxpz-run catches the signal from its start and waits in the open of the FIFO.
        if (!held)
            QVERIFY(WaitForHandler(run.processId(), SIGTERM));
        QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
        ::kill(pid_t(run.processId()), SIGTERM);
        {
            QFile writer(script); // its open waits for kxpz-run's
            QVERIFY(writer.open(QIODevice::WriteOnly));
            writer.write("Read\nexpect A\n");
        }
        QVERIFY(run.waitForFinished(10000));
        const QByteArray out = run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 143);
        const QList<QByteArray> texts = Texts(out);
        QVERIFY2(!texts.isEmpty(), out.constData());
        const QByteArray summary = "Summary : 0 of 2 steps run, 0 expectations met, 0 failed, 0 "
                                   "sends, 0 NAKs received, 0 data frames answered (0 given up "
                                   "with DLE), exit status 143";
        if (units == 1) {
            QVERIFY2(texts.contains("Interrupted : SIGTERM before the first step"),
                     out.constData());
            QVERIFY2(texts.last() == summary, out.constData());
        } else {
            for (const auto &line : lines)
                QVERIFY2(texts.contains("[" + line->device().toLatin1() + "] " + summary),
                         out.constData());
            QVERIFY2(texts.last() == "Units : 2 units, 0 passed, 0 failed, 0 port not opened or "
                                     "lost, 2 other, exit status 143",
                     out.constData());
        }
        const QByteArray xml = ReadAll(report);
        QCOMPARE(xml.count("<testsuite "), units);
        QCOMPARE(xml.count("<error "), units);
        QCOMPARE(xml.count(": interrupted by SIGTERM before the first step</error>"), units);
        QThread::msleep(100);
        for (const auto &line : lines)
            QCOMPARE(line->unit->received(), QByteArray());
    }

    // A signal while the script is read from standard input (which may never end) ends the
    // process at once with 128 + its number.
    void signalWhileReadingStandardInput() {
        Line line;
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "--script", "-"});
        QVERIFY(run.waitForStarted(5000));
        QVERIFY(WaitForHandler(run.processId(), SIGINT));
        QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
        ::kill(pid_t(run.processId()), SIGINT);
        QVERIFY(run.waitForFinished(5000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 130);
        QCOMPARE(run.readAllStandardError(),
                 QByteArray("kxpz-run: SIGINT while reading the script from standard input\n"));
        QCOMPARE(run.readAllStandardOutput(), QByteArray());
        QCOMPARE(line.unit->received(), QByteArray());
    }

    // A loop that a signal ends: the round it came in is neither passed nor failed, and the
    // Steps lines, the Loop line, the jsonl events and the report all say so: the steps before
    // the signal count as they went, the step in flight is an error that names the signal,
    // the steps after it did not run in that round.
    void signalledLoopIsInterrupted_data() {
        QTest::addColumn<bool>("jsonl");
        QTest::newRow("text") << false;
        QTest::newRow("jsonl") << true;
    }
    void signalledLoopIsInterrupted() {
        QFETCH(bool, jsonl);
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY(sim.start({"--link", dir.filePath("unit"), "--card", "123"}));
        const QString report = dir.filePath("report.xml");
        QStringList arguments{"--port", dir.filePath("unit"), "--duration",
                              "8h",     "--until-failure",    "--junit",
                              report};
        if (jsonl)
            arguments << "--format"
                      << "jsonl";
        arguments << "Read"
                  << "expect A"
                  << "pause 1s"
                  << "Read"
                  << "expect A";
        QProcess run;
        run.start(RunPath(), arguments);
        QByteArray out;
        // The signal comes in round 2's pause, a second long.
        QVERIFY(WaitForOutput(run, out, "Round : 2", 15000));
        QElapsedTimer clock;
        clock.start();
        while (out.count("Step 3 (argument 3) : pause 1s") < 2 && clock.elapsed() < 10000) {
            run.waitForReadyRead(20);
            out += run.readAllStandardOutput();
        }
        QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 143);
        const QList<QByteArray> wanted{
            "Steps : 1. Read : 2 passed, 0 failed",
            "Steps : 2. expect A : 2 passed, 0 failed",
            "Steps : 3. pause 1s : 1 passed, 0 failed, interrupted in round 2",
            "Steps : 4. Read : 1 passed, 0 failed, not run in round 2",
            "Steps : 5. expect A : 1 passed, 0 failed, not run in round 2",
            "Loop : 1 round run, no round failed, round 2 interrupted by SIGTERM"};
        QList<QByteArray> texts;
        QList<QJsonObject> events;
        for (const QByteArray &line : out.split('\n')) {
            if (line.isEmpty())
                continue;
            if (jsonl) {
                const QJsonObject o = QJsonDocument::fromJson(line).object();
                events << o;
                texts << o.value("text").toString().toUtf8();
            } else {
                texts << line.mid(line.indexOf(' ') + 1);
            }
        }
        const qsizetype first = texts.indexOf(wanted.first());
        QVERIFY2(first >= 0, out.right(1500).constData());
        QCOMPARE(texts.mid(first, wanted.size()), wanted);
        QVERIFY2(texts.contains("Interrupted : SIGTERM during step 3 (round 2: argument 3: pause "
                                "1s)"),
                 out.constData());
        if (jsonl) {
            // One steps event per step, each with the step's number and its rounds.
            QList<QJsonObject> steps;
            QJsonObject loop;
            for (const QJsonObject &o : events) {
                if (o.value("event") == "steps")
                    steps << o;
                else if (o.value("event") == "loop")
                    loop = o;
            }
            QCOMPARE(steps.size(), 5);
            for (int i = 0; i < 5; ++i) {
                const QJsonObject &o = steps.at(i);
                QCOMPARE(o.value("step").toInt(), i + 1);
                QCOMPARE(o.value("runs").toInt(), i < 2 ? 2 : 1); // the steps before the signal
                QCOMPARE(o.value("passed").toInt(), i < 2 ? 2 : 1);
                QCOMPARE(o.value("failed").toInt(), 0);
                QCOMPARE(o.value("firstFailedRound").toInt(), 0);
                QCOMPARE(o.value("interruptedRound").toInt(), i == 2 ? 2 : 0);
                QCOMPARE(o.value("notRunRound").toInt(), i > 2 ? 2 : 0);
            }
            QCOMPARE(loop.value("rounds").toInt(), 1);
            QCOMPARE(loop.value("firstFailedRound").toInt(), 0);
            QCOMPARE(loop.value("interruptedRound").toInt(), 2);
            QCOMPARE(loop.value("signal").toString(), QStringLiteral("SIGTERM"));
        }
        const QByteArray xml = ReadAll(report);
        QVERIFY2(xml.contains(R"(<testsuite name=")" + dir.filePath("unit").toUtf8() +
                              R"(" tests="5" failures="0" errors="1" skipped="2")"),
                 xml.constData());
        QVERIFY2(xml.contains(R"(<property name="rounds" value="1"/>)"), xml.constData());
        QVERIFY2(xml.contains(R"x(<error message="argument 3: interrupted by SIGTERM (round 2; )x"
                              R"x(passed in the round before)" type="interrupted">)x"),
                 xml.constData());
        QCOMPARE(xml.count(R"x(<skipped>not run in round 2: the run was interrupted )x"
                           R"x(by SIGTERM (passed in the round before)</skipped>)x"),
                 2);
        QCOMPARE(xml.count("<failure"), 0);
    }

    // A log that takes no first line is refused before the port is opened: status 2, the
    // system's reason, nothing sent.
    void logTakingNoLineSendsNothing() {
        Line line;
        const RunResult r = RunKxpz({"--port", line.device(), "--log", "/dev/full", "Read"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kxpz-run: cannot write the log /dev/full: No space left on "
                                  "device\n"),
                 r.err.constData());
        QVERIFY(r.out.isEmpty());
        QThread::msleep(100);
        QCOMPARE(line.unit->received(), QByteArray());
    }

    // A log that fills up during the run: said once on standard error with the system's
    // reason, the log keeps whole lines only, and the summary says it is incomplete. A run
    // that would pass exits 4; one that fails keeps its 1.
    void logFillingUpIsIncomplete_data() {
        QTest::addColumn<QString>("expect");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("summary");
        QTest::newRow("a run that would pass")
            << "expect A" << 4 << QByteArray("Summary : 24 of 24 steps run, 12 expectations met");
        QTest::newRow("a run that fails")
            << "expect B" << 1 << QByteArray("Summary : 24 of 24 steps run, 0 expectations met");
    }
    void logFillingUpIsIncomplete() {
        QFETCH(QString, expect);
        QFETCH(int, status);
        QFETCH(QByteArray, summary);
        Line line;
        QList<Reply> replies;
        QStringList steps;
        for (int i = 0; i < 12; ++i) {
            replies << Reply{{5, CardAnswer}};
            steps << "Read" << expect;
        }
        line.unit->answer(replies);
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QProcess shell;
        // A file size limit of 2 KiB stands for a disk that fills up.
        shell.start(QStringLiteral("bash"),
                    QStringList{"-c", R"(ulimit -f 2; exec "$0" "$@")", RunPath(), "--port",
                                line.device(), "--log", log} +
                        steps);
        QVERIFY(shell.waitForFinished(20000));
        const QByteArray out = shell.readAllStandardOutput();
        const QByteArray err = shell.readAllStandardError();
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), status);
        const QByteArray said =
            "kxpz-run: the log is incomplete from here on: " + log.toUtf8() + ": File too large\n";
        // A failing run says its failures on standard error too.
        QVERIFY2(status == 1 ? err.contains(said) : err == said, err.constData());
        const QList<QByteArray> texts = Texts(out);
        QVERIFY2(texts.last().startsWith(summary), out.constData());
        QVERIFY2(texts.last().endsWith("exit status " + QByteArray::number(status) +
                                       ", the log is incomplete"),
                 out.constData());
        const QByteArray logged = ReadAll(log);
        QVERIFY2(logged.size() > 1000 && logged.size() <= 2048 && logged.endsWith('\n'),
                 logged.constData());
        // Whole lines, each one the line that standard output showed.
        QVERIFY2(out.startsWith(logged), logged.constData());
    }

    // With --ascii the output shows the ASCII view, and the log keeps the HEX traffic lines
    // (the bytes themselves); every other line is the same in both.
    void asciiViewLogsHex() {
        Line line;
        line.unit->answer({{{5, CardAnswer}}});
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        const RunResult r = RunKxpz({"--port", line.device(), "--ascii", "--log", log, "Read"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> shown = Texts(r.out);
        const QList<QByteArray> logged = Texts(ReadAll(log));
        QCOMPARE(logged.size(), shown.size());
        QVERIFY2(shown.contains(R"(SD: \x021\x032)"), r.out.constData());
        QVERIFY2(logged.contains("SD:02 31 03 32"), ReadAll(log).constData());
        QVERIFY(logged.contains("RD:" + CardAnswer.toHex(' ').toUpper()));
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (!shown[i].startsWith("SD:") && !shown[i].startsWith("RD:"))
                QCOMPARE(logged[i], shown[i]);
    }

    // The same over a network port: the simulator behind tcp://.
    void closedOutputEndsNothingOverTcp() {
        QTemporaryDir dir;
        QProcess sim;
        sim.start(QStringLiteral(KXPZ_SIM_PATH), {"--link", dir.filePath("unit"), "--tcp", "0"});
        QVERIFY(sim.waitForStarted(5000));
        QByteArray simLog;
        QVERIFY(WaitForOutput(sim, simLog, "unit ready"));
        const qsizetype at = simLog.indexOf("tcp 127.0.0.1:");
        QVERIFY(at >= 0);
        const QString url =
            "tcp://127.0.0.1:" + QString::fromLatin1(simLog.mid(at + 14).split('\n').first());
        const QString log = dir.filePath("run.log");
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    {"-c", R"("$0" "$@" | head -c1 >/dev/null; exit ${PIPESTATUS[0]})", RunPath(),
                     "--port", url, "--log", log, "Read", "expect A", "pause 300ms", "Read",
                     "expect A"});
        QVERIFY(shell.waitForFinished(10000));
        sim.terminate();
        sim.waitForFinished(5000);
        QCOMPARE(shell.exitCode(), 0);
        const QList<QByteArray> logged = Texts(ReadAll(log));
        QVERIFY2(!logged.isEmpty() && logged.last().startsWith("Summary : 5 of 5 steps run, 2 "
                                                               "expectations met"),
                 ReadAll(log).constData());
        QCOMPARE(logged.count("SD:02 31 03 32"), 2);
    }

    // A reader of standard output that goes away early ends nothing: the run sends its second
    // command, reaches its verdict and status, and the log holds every line.
    void closedOutputEndsNothing() {
        Line line;
        line.unit->answer({{{5, CardAnswer}}, {{5, CardAnswer}}});
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    {"-c", R"("$0" "$@" | head -c1 >/dev/null; exit ${PIPESTATUS[0]})", RunPath(),
                     "--port", line.device(), "--log", log, "Read", "expect A", "pause 300ms",
                     "Read", "expect A"});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(line.unit->received(), ReadFrame + ReadFrame);
        const QList<QByteArray> logged = Texts(ReadAll(log));
        QVERIFY2(!logged.isEmpty() && logged.last().startsWith("Summary : 5 of 5 steps run, 2 "
                                                               "expectations met"),
                 ReadAll(log).constData());
        QCOMPARE(logged.count("Close " + line.device().toLatin1()), 1);
    }
};

QTEST_GUILESS_MAIN(TestRunEnd)
#include "tst_runend.moc"
