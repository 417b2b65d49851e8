// A unit that another program holds: exit status 5, the holder's PID named; --wait waits for
// it to be free, each unit of a many-unit run on its own.

#include "RunProcess.h"
#include "SimUnit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A kxpz-run that holds the unit at link for its listen; started once it has the port open.
struct Holder {
    QProcess process;
    Holder(const QString &link, const QString &listen) {
        process.start(RunPath(), {"--port", link, listen});
        QByteArray out;
        ok = WaitForOutput(process, out, "Step 1");
    }
    ~Holder() {
        if (process.state() == QProcess::Running) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
    QByteArray pid() const { return QByteArray::number(process.processId()); }
    bool ok = false;
};

qint64 TimedRun(const QStringList &arguments, RunResult &r) {
    QElapsedTimer clock;
    clock.start();
    r = RunKxpz(arguments, {}, 30000);
    return clock.elapsed();
}

int IndexOf(const QList<QByteArray> &texts, const QByteArray &text) {
    for (int i = 0; i < texts.size(); ++i)
        if (texts.at(i).contains(text))
            return i;
    return -1;
}

} // namespace

class TestBusy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Held by another kxpz-run: 5 at once without --wait, 5 once a --wait too short has
    // passed, a run once the holder lets go within --wait.
    void busyUnit_data() {
        QTest::addColumn<QString>("held");        // the holder's listen
        QTest::addColumn<QStringList>("options"); // of the second run
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        QTest::newRow("no --wait") << "listen 20s" << QStringList{} << 5 << 0 << 3000;
        QTest::newRow("still busy after --wait")
            << "listen 20s" << QStringList{"--wait", "600ms"} << 5 << 550 << 8000;
        QTest::newRow("free within --wait")
            << "listen 1500ms" << QStringList{"--wait", "20s"} << 0 << 0 << 15000;
    }
    void busyUnit() {
        QFETCH(QString, held);
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        Sim sim(dir.filePath(QStringLiteral("unit-%1").arg(QTest::currentDataTag())));
        Holder holder(sim.link, held);
        QVERIFY(holder.ok);
        const QString report = dir.filePath("busy.xml");
        RunResult r;
        const qint64 ms = TimedRun(QStringList{"--port", sim.link, "--junit", report} + options +
                                       QStringList{"Read", "expect A"},
                                   r);
        QCOMPARE(r.exitCode, status);
        QVERIFY2(ms >= minMs && ms <= maxMs, QByteArray::number(ms).constData());
        const QByteArray busy = sim.link.toUtf8() +
                                ": the unit is busy: held by another program (PID " + holder.pid() +
                                ")";
        if (!options.isEmpty())
            QVERIFY2(r.has("Waiting : " + busy + "; waiting up to " + (status == 5 ? "0.6" : "20") +
                           " s"),
                     r.out.constData());
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        if (status == 5) {
            QCOMPARE(r.err, "kxpz-run: cannot open " + busy + "\n");
            QVERIFY(r.has("Cannot open " + busy));
            QVERIFY(r.has("Summary : 0 of 2 steps run, 0 expectations met, 0 failed, 0 sends, "
                          "0 NAKs received, 0 data frames answered (0 given up with DLE), exit "
                          "status 5"));
            QVERIFY2(
                xml.contains("message=\"argument 1: the unit is busy: held by another program\""),
                xml.constData());
        } else {
            QCOMPARE(r.err, QByteArray());
            const QList<QByteArray> texts = r.texts();
            const int waited = IndexOf(texts, "Waited : ");
            QVERIFY2(waited >= 0 && texts.value(waited + 1).startsWith("Open "), r.out.constData());
            QVERIFY(r.has("Expect : met, A"));
            QVERIFY2(!xml.contains("<error"), xml.constData());
        }
    }

    // Each unit waits on its own: the free one runs at once; without --wait the busy unit is 5,
    // which ranks above a failure.
    void manyUnitsWaitEachOnTheirOwn_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::newRow("--wait") << QStringList{"--wait", "20s"} << 0;
        QTest::newRow("no --wait") << QStringList{} << 5;
    }
    void manyUnitsWaitEachOnTheirOwn() {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        Sim held(dir.filePath("held")), free(dir.filePath("free"));
        Holder holder(held.link, QStringLiteral("listen 1500ms"));
        QVERIFY(holder.ok);
        RunResult r;
        TimedRun(
            options + QStringList{"--port", held.link, "--port", free.link, "Read", "expect A"}, r);
        QCOMPARE(r.exitCode, status);
        const QList<QByteArray> texts = r.texts();
        const QByteArray h = "[" + held.link.toUtf8() + "] ", f = "[" + free.link.toUtf8() + "] ";
        QVERIFY2(texts.contains(f + "Unit : passed, exit status 0"), r.out.constData());
        if (status == 5) {
            QVERIFY2(texts.contains(h + "Unit : the unit is busy, exit status 5"),
                     r.out.constData());
            QCOMPARE(texts.last(), QByteArray("Units : 2 units, 1 passed, 0 failed, 1 port not "
                                              "opened or lost, 0 other, exit status 5"));
            return;
        }
        const int freeDone = IndexOf(texts, f + "Summary : 2 of 2 steps run");
        const int heldWaited = IndexOf(texts, h + "Waited : ");
        QVERIFY2(freeDone >= 0 && heldWaited > freeDone, r.out.constData());
        QVERIFY(texts.contains(h + "Unit : passed, exit status 0"));
    }

    // The tap's side that another program holds is busy too: status 5.
    void busyTapSide() {
        Sim controller(dir.filePath("controller")), unit(dir.filePath("tapped"));
        Holder holder(unit.link, QStringLiteral("listen 20s"));
        QVERIFY(holder.ok);
        RunResult r;
        TimedRun({"--tap", controller.link, "--port", unit.link, "listen 1s"}, r);
        QCOMPARE(r.exitCode, 5);
        QCOMPARE(r.err, "kxpz-run: cannot open " + unit.link.toUtf8() +
                            ": the unit is busy: held by another program (PID " + holder.pid() +
                            ")\n");
    }

    // A --wait that is no time, or one given to the tap, is a usage error: nothing is opened.
    void waitUsageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("no unit") << QStringList{"--port", "/dev/null", "--wait", "8", "Read"}
                                 << QByteArray("kxpz-run: bad --wait: \"8\" is not a duration");
        QTest::newRow("the tap")
            << QStringList{"--tap", "/dev/null", "--port", "/dev/null", "--wait", "1s"}
            << QByteArray("kxpz-run: --wait is for a run of commands; the tap takes none");
    }
    void waitUsageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, error);
        const RunResult r = RunKxpz(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(error), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestBusy)
#include "tst_busy.moc"
