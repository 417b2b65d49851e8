// kxpz-run's options for long runs, as a process against a scripted unit on a pseudo-terminal
// and kxpz-sim: the answer time, and what the options refuse.

#include "FrameTable.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunOptions.h"
#include "RunProcess.h"
#include "ScriptedUnit.h"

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
};

QTEST_GUILESS_MAIN(TestRunFlags)
#include "tst_runflags.moc"
