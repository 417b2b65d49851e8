// Where a long run stands: the progress line every --progress TIME and on SIGUSR1, in one run
// and over many units, as a process against a scripted unit on a pseudo-terminal.

#include "ChildSignal.h"
#include "ProcessOutput.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunProcess.h"
#include "Runner.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

const QByteArray CardAnswer = reference::frame("ACard data");

// The lines of text without their time stamps, and the progress lines among them with their
// time run (the last part but a reconnect's, a number of seconds here) made "T".
QList<QByteArray> Texts(const QByteArray &out) {
    static const QRegularExpression seconds(QStringLiteral(", [0-9]+s( of [^,]+)?$"));
    QList<QByteArray> texts;
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QString text = QString::fromUtf8(line.mid(line.indexOf(' ') + 1));
        if (text.contains(QLatin1String("Progress : ")))
            text.replace(seconds, QStringLiteral(", T\\1"));
        texts << text.toUtf8();
    }
    return texts;
}

} // namespace

class TestProgress : public QObject {
    Q_OBJECT
private slots:
    void span_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("nothing yet") << qint64(0) << QByteArray("0s");
        QTest::newRow("seconds") << qint64(45999) << QByteArray("45s");
        QTest::newRow("whole minutes") << qint64(120000) << QByteArray("2m");
        QTest::newRow("minutes and seconds") << qint64(725000) << QByteArray("12m5s");
        QTest::newRow("whole hours") << qint64(8 * 3600000) << QByteArray("8h");
        QTest::newRow("hours and minutes") << qint64(12000000 + 59000) << QByteArray("3h20m");
        QTest::newRow("days in hours") << qint64(49 * 3600000LL) << QByteArray("49h");
    }
    void span() {
        QFETCH(qint64, ms);
        QFETCH(QByteArray, text);
        QCOMPARE(Span(ms), text);
    }

    // Every TIME a line; quiet, standard output keeps it, and the log has it as well.
    void everyTime() {
        Line line;
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        const RunResult r = RunKxpz({"--port", line.device(), "--quiet", "--progress", "250ms",
                                     "--log", log, "--repeat", "2", "pause 1200ms"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> texts = Texts(r.out);
        const QByteArray first = "Progress : round 1 of 2, 0 passed, 0 failed, T";
        const QByteArray second = "Progress : round 2 of 2, 1 passed, 0 failed, T";
        // 2.4 s at one line a quarter second: some nine lines, at least two of each round.
        QVERIFY2(texts.count(first) >= 2 && texts.count(second) >= 2, r.out.constData());
        QCOMPARE(texts.count(first) + texts.count(second), texts.size() - 3);
        QCOMPARE(texts.mid(texts.size() - 3),
                 (QList<QByteArray>{"Steps : 1. pause 1200ms : 2 passed, 0 failed",
                                    "Loop : 2 rounds run, no round failed",
                                    "Summary : 2 of 2 steps run, 0 expectations met, 0 failed, 0 "
                                    "sends, 0 NAKs received, 0 data frames answered (0 given up "
                                    "with DLE), exit status 0"}));
        QCOMPARE(Texts(ReadAll(log)).count(first), texts.count(first));
    }

    // In jsonl the line is a progress event with the counts as members.
    void jsonlEvent() {
        Line line;
        const RunResult r = RunKxpz({"--port", line.device(), "--format", "jsonl", "--progress",
                                     "200ms", "--duration", "1s", "pause 700ms"});
        QCOMPARE(r.exitCode, 0);
        QJsonObject progress;
        for (const QByteArray &text : r.lines()) {
            const QJsonObject o = QJsonDocument::fromJson(text).object();
            if (o.value("event") == QLatin1String("progress")) {
                progress = o;
                break;
            }
        }
        QVERIFY2(!progress.isEmpty(), r.out.constData());
        const int ms = progress.value("ms").toInt();
        QCOMPARE(
            progress.value("text").toString(),
            QStringLiteral("Progress : round 1, 0 passed, 0 failed, %1s of 1s").arg(ms / 1000));
        QCOMPARE(progress.value("round").toInt(), 1);
        QCOMPARE(progress.value("of").toInt(), 0);
        QCOMPARE(progress.value("passed").toInt(), 0);
        QCOMPARE(progress.value("failed").toInt(), 0);
        QCOMPARE(progress.value("firstFailedRound").toInt(), 0);
        QCOMPARE(progress.value("durationMs").toInt(), 1000);
        QCOMPARE(progress.value("reconnects").toInt(), 0);
        QVERIFY2(ms >= 150, r.out.constData()); // the first line comes after one TIME
    }

    // SIGUSR1 asks for a line at once and ends nothing: the run goes on to its own end.
    void signalAsks() {
        Line line;
        // Round 2 goes unanswered and fails; the rounds after it are answered.
        line.unit->answer({{{5, CardAnswer}}, {}, {{5, CardAnswer}}, {{5, CardAnswer}}});
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "--log", log, "--answer-time", "100ms",
                              "--duration", "30s", "Read", "expect A", "pause 1500ms"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Round : 3"));
        QVERIFY(SignalChild(run, SIGUSR1));
        QVERIFY(WaitForOutput(run, out, "Progress : "));
        QVERIFY(SignalChild(run, SIGTERM));
        QVERIFY(run.waitForFinished(5000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 128 + SIGTERM);
        const QList<QByteArray> texts = Texts(out);
        QVERIFY2(texts.contains("Progress : round 3, 1 passed, 1 failed (round 2), T of 30s"),
                 out.constData());
        QCOMPARE(texts.count("Progress : round 3, 1 passed, 1 failed (round 2), T of 30s"), 1);
        QCOMPARE(ReadAll(log), out);
    }

    // Over many units each unit still at work gives its own line, labelled with the unit.
    void signalOverUnits() {
        Line first, second;
        QProcess run;
        run.start(RunPath(), {"--port", first.device(), "--port", second.device(), "pause 20s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "[" + first.device().toUtf8() + "] Step 1"));
        QVERIFY(WaitForOutput(run, out, "[" + second.device().toUtf8() + "] Step 1"));
        QVERIFY(WaitForHandler(run.processId(), SIGUSR1));
        QVERIFY(SignalChild(run, SIGUSR1));
        for (const QString &device : {first.device(), second.device()})
            QVERIFY2(WaitForOutput(run, out,
                                   "[" + device.toUtf8() +
                                       "] Progress : round 1, 0 passed, 0 "
                                       "failed, "),
                     out.constData());
        QVERIFY(SignalChild(run, SIGTERM));
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 128 + SIGTERM);
        const QList<QByteArray> texts = Texts(out);
        for (const QString &device : {first.device(), second.device()}) {
            const QByteArray progress =
                "[" + device.toUtf8() + "] Progress : round 1, 0 passed, 0 failed, T";
            QVERIFY2(texts.count(progress) == 1, out.constData());
            QVERIFY2(texts.contains("[" + device.toUtf8() +
                                    "] Unit : ended by SIGTERM, exit "
                                    "status 143"),
                     out.constData());
        }
    }

    // While the script is still read from standard input there is no run to tell of: the signal
    // is let go, and the run that follows is whole.
    void signalBeforeTheRun() {
        Line line;
        QProcess run;
        run.start(RunPath(), {"--port", line.device(), "--script", "-"});
        QVERIFY(run.waitForStarted(5000));
        QVERIFY(WaitForHandler(run.processId(), SIGUSR1));
        QVERIFY(SignalChild(run, SIGUSR1));
        QThread::msleep(100);
        QCOMPARE(run.state(), QProcess::Running);
        run.write("pause 10ms\n");
        run.closeWriteChannel();
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        QCOMPARE(run.readAllStandardError(), QByteArray());
        const QList<QByteArray> texts = Texts(run.readAllStandardOutput());
        QVERIFY(!texts.isEmpty() && texts.last().startsWith("Summary : 1 of 1 steps run"));
    }

    void refused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("no unit") << QStringList{"--progress", "10"}
                                 << QByteArray("bad --progress: \"10\" is not a duration: write it "
                                               "with its unit, as in 500ms, 2s, 10m, 8h or 1d");
        QTest::newRow("the tap") << QStringList{"--tap", "/dev/null", "--progress", "1s"}
                                 << QByteArray("--progress is for a run of commands; the tap "
                                               "takes none");
        QTest::newRow("too often") << QStringList{"--progress", "50ms"}
                                   << QByteArray("bad --progress \"50ms\": expected a time of at "
                                                 "least 100ms");
    }
    void refused() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);
        const RunResult r =
            RunKxpz(QStringList{"--port", "/dev/null"} + arguments + QStringList{"pause 1s"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith("kxpz-run: " + error + '\n'), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
