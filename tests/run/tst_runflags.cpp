// kxpz-run's options for long runs, as a process against a scripted unit on a pseudo-terminal
// and kxpz-sim: the answer time, and what the options refuse.

#include "FrameTable.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunOptions.h"
#include "RunProcess.h"
#include "ScriptedUnit.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

const QByteArray CardAnswer = reference::frame("AFirst data\x1fSecond data\x1fThird data");
const QByteArray ReadFrame = FromHex("02 31 03 32");

// A pseudo-terminal with the scripted unit on its master.
struct Line {
    Line() : unit(std::make_unique<ScriptedUnit>(pty.master())) { KeepFromChildren(pty.master()); }
    PtyPair pty;
    std::unique_ptr<ScriptedUnit> unit;
    QString device() const { return pty.slavePath(); }
};

// The lines of a file without their time stamps.
QList<QByteArray> Texts(const QString &path) {
    QFile file(path);
    RunResult r;
    if (file.open(QIODevice::ReadOnly))
        r.out = file.readAll();
    return r.texts();
}

// The "event" of each JSON line.
QList<QByteArray> Events(const RunResult &r) {
    QList<QByteArray> events;
    for (const QByteArray &line : r.lines())
        events << QJsonDocument::fromJson(line).object().value("event").toString().toUtf8();
    return events;
}

} // namespace

class TestRunFlags : public QObject {
    Q_OBJECT
private slots:
    void answerTimeParsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("error");
        QTest::newRow("default") << QStringList{} << 1000 << QString();
        QTest::newRow("least") << QStringList{"--answer-time", "10ms"} << 10 << QString();
        QTest::newRow("most") << QStringList{"--answer-time=1h"} << 3600000 << QString();
        QTest::newRow("seconds") << QStringList{"--answer-time", "2.5s"} << 2500 << QString();
        QTest::newRow("too short") << QStringList{"--answer-time", "9ms"} << 0
                                   << "bad --answer-time: \"9ms\" is outside 10ms to 1h";
        QTest::newRow("too long") << QStringList{"--answer-time", "61m"} << 0
                                  << "bad --answer-time: \"61m\" is outside 10ms to 1h";
        QTest::newRow("no unit") << QStringList{"--answer-time", "500"} << 0
                                 << "bad --answer-time: \"500\" is not a duration: write it "
                                    "with its unit, as in 500ms, 2s, 10m, 8h or 1d";
        QTest::newRow("the tap") << QStringList{"--tap", "c", "--answer-time", "2s"} << 0
                                 << "--answer-time is for a run of commands; the tap takes none";
    }
    void answerTimeParsed() {
        QFETCH(QStringList, arguments);
        QFETCH(int, ms);
        QFETCH(QString, error);
        const RunOptions o = ParseRunOptions(QStringList{"kxpz-run", "--port", "p"} + arguments +
                                             QStringList{"Read"});
        QCOMPARE(o.error, error);
        if (error.isEmpty())
            QCOMPARE(o.answerMs, ms);
    }

    // The answer is waited for as long as --answer-time says, on every send: a late answer
    // within it is taken, one after it is no response (and the frame is not sent again).
    void answerTimeOnTheLine_data() {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("short, answer late")
            << QStringList{"--answer-time", "100ms"} << 600 << 1
            << QByteArray("Status : Communication error.  No response");
        QTest::newRow("default, answer late")
            << QStringList{} << 1600 << 1
            << QByteArray("Status : Communication error.  No response");
        QTest::newRow("long, answer late") << QStringList{"--answer-time", "3s"} << 1600 << 0
                                           << QByteArray("Status : Read response");
    }
    void answerTimeOnTheLine() {
        QFETCH(QStringList, option);
        QFETCH(int, delayMs);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, status);
        Line line;
        line.unit->answer({{{delayMs, CardAnswer}}});
        const RunResult r = RunKxpz(QStringList{"--port", line.device()} + option +
                                    QStringList{"Read", "expect A"});
        QVERIFY2(r.has(status), r.out.constData());
        QCOMPARE(r.exitCode, exitCode);
        QThread::msleep(200);
        QCOMPARE(line.unit->received(), ReadFrame);
    }

    // A units file gives one unit its own answer time; the others keep --answer-time's.
    void answerTimePerUnit() {
        Line slow, quick;
        slow.unit->answer({{{1600, CardAnswer}}});
        quick.unit->answer({{{1600, CardAnswer}}});
        QTemporaryDir dir;
        const QString units = dir.filePath("bench.units");
        QFile file(units);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((slow.device() + " id=slow answer-time=3s\n" + quick.device() + " id=quick\n")
                       .toUtf8());
        file.close();
        const RunResult r =
            RunKxpz({"--units", units, "--answer-time", "500ms", "Read", "expect A"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.has("[slow] Status : Read response"), r.out.constData());
        QVERIFY2(r.has("[quick] Status : Communication error.  No response"), r.out.constData());
    }

    // Quiet, standard output has the failure as it happens and the run's end; the log has
    // every line, the same as without --quiet.
    void quietKeepsFailuresAndTheEnd() {
        const QList<Reply> answers = {{{5, CardAnswer}}, {}, {{5, CardAnswer}}};
        const QStringList steps{"--repeat", "3", "Read", "expect A"};
        QTemporaryDir dir;
        // One line for both, so that the lines name the same device.
        Line line;
        line.unit->answer(answers);
        const RunResult full = RunKxpz(
            QStringList{"--port", line.device(), "--log", dir.filePath("full.log")} + steps);
        QCOMPARE(full.exitCode, 1);
        line.unit->answer(answers);
        const RunResult r = RunKxpz(
            QStringList{"--port", line.device(), "--quiet", "--log", dir.filePath("quiet.log")} +
            steps);
        QCOMPARE(r.exitCode, 1);
        const QByteArray failed =
            "Failed : round 2: argument 2: expect A: wanted A, got no-response";
        QCOMPARE(r.texts(),
                 (QList<QByteArray>{
                     failed, "Steps : 1. Read : 3 passed, 0 failed",
                     "Steps : 2. expect A : 2 passed, 1 failed, first in round 2",
                     "Loop : 3 rounds run, first failed round 2",
                     "Summary : 6 of 6 steps run, 2 expectations met, 1 failed, 3 sends, 0 NAKs "
                     "received, 0 data frames answered (0 given up with DLE), exit status 1"}));
        // The log is whole: the lines of the run without --quiet, its own run's.
        const QList<QByteArray> quietLog = Texts(dir.filePath("quiet.log"));
        QCOMPARE(quietLog.size(), full.texts().size());
        QCOMPARE(quietLog.mid(1), full.texts().mid(1));
        QCOMPARE(Texts(dir.filePath("full.log")).mid(1), full.texts().mid(1));
        QVERIFY(quietLog.contains("SD:02 31 03 32"));
        QCOMPARE(quietLog.count(failed), 1);
    }

    // In jsonl the start event stays, which names the schema.
    void quietJsonl() {
        Line line;
        line.unit->answer({{}});
        const RunResult r =
            RunKxpz({"--port", line.device(), "--quiet", "--format", "jsonl", "Read", "expect A"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(Events(r), (QList<QByteArray>{"start", "failed", "summary"}));
        QVERIFY2(r.out.contains("\"text\":\"Failed : argument 2: expect A: wanted A, got "
                                "no-response\""),
                 r.out.constData());
    }
};

QTEST_GUILESS_MAIN(TestRunFlags)
#include "tst_runflags.moc"
