// How a kxpz-run run ends when nobody watches: on a signal, with a log that cannot be written,
// with standard output closed early; each end still writes its Close, Summary and log lines.

#include "ChildSignal.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunProcess.h"
#include "ScriptedUnit.h"

#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QByteArray ReadFrame = QByteArray::fromHex("02310332");

const QByteArray CardAnswer = reference::frame("ACard data");

// A pseudo-terminal with the scripted unit on its master.
struct Line {
    Line() : unit(std::make_unique<ScriptedUnit>(pty.master())) { KeepFromChildren(pty.master()); }
    PtyPair pty;
    std::unique_ptr<ScriptedUnit> unit;
    QString device() const { return pty.slavePath(); }
};

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(no file)");
}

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
    // reason, the log keeps whole lines only, the summary says it is incomplete, and a run
    // that would pass exits 4.
    void logFillingUpIsIncomplete() {
        Line line;
        QList<Reply> replies;
        QStringList steps;
        for (int i = 0; i < 12; ++i) {
            replies << Reply{{5, CardAnswer}};
            steps << "Read"
                  << "expect A";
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
        QCOMPARE(shell.exitCode(), 4);
        QCOMPARE(err, "kxpz-run: the log is incomplete from here on: " + log.toUtf8() +
                          ": File too large\n");
        const QList<QByteArray> texts = Texts(out);
        QVERIFY2(texts.last().endsWith("exit status 4, the log is incomplete"), out.constData());
        QVERIFY(texts.last().startsWith("Summary : 24 of 24 steps run, 12 expectations met"));
        const QByteArray logged = ReadAll(log);
        QVERIFY2(logged.size() > 1000 && logged.size() <= 2048 && logged.endsWith('\n'),
                 logged.constData());
        // Whole lines, each one the line that standard output showed.
        QVERIFY2(out.startsWith(logged), logged.constData());
    }

    // A run that fails keeps its status 1 when its log also fills up: 4 is for a run that
    // would pass.
    void failedRunWithAnIncompleteLogExits1() {
        Line line;
        QList<Reply> replies;
        QStringList steps;
        for (int i = 0; i < 12; ++i) {
            replies << Reply{{5, CardAnswer}};
            steps << "Read"
                  << "expect B";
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
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), 1);
        const QByteArray err = shell.readAllStandardError();
        QVERIFY2(err.contains("kxpz-run: the log is incomplete from here on: " + log.toUtf8() +
                              ": File too large\n"),
                 err.constData());
        const QList<QByteArray> texts = Texts(out);
        QVERIFY2(texts.last().startsWith("Summary : 24 of 24 steps run, 0 expectations met"),
                 out.constData());
        QVERIFY2(texts.last().endsWith("exit status 1, the log is incomplete"), out.constData());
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
