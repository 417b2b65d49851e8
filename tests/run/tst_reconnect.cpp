// --reconnect: kxpz-run against a kxpz-sim that is ended and started again on the same link,
// and against a ser2net that is stopped and started again on the same port; the step in flight
// fails as "port lost", the run goes on after the reopen, and the end counts the losses.

#include "ChildSignal.h"
#include "ProcessOutput.h"
#include "RunProcess.h"
#include "Ser2Net.h"
#include "SimProcess.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// The lines of out that begin (after their stamp) with prefix.
QList<QByteArray> LinesOf(const QByteArray &out, const QByteArray &prefix) {
    QList<QByteArray> found;
    for (const QByteArray &line : out.split('\n'))
        if (line.mid(line.indexOf(' ') + 1).startsWith(prefix))
            found << line.mid(line.indexOf(' ') + 1);
    return found;
}

// Waits until out holds count lines that begin with prefix (reading more of p).
bool WaitForLines(QProcess &p, QByteArray &out, const QByteArray &prefix, int count,
                  int timeoutMs = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (LinesOf(out, prefix).size() < count) {
        if (clock.elapsed() > timeoutMs || p.state() == QProcess::NotRunning)
            return false;
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return true;
}

// kxpz-sim ended when the test ends, however it ends.
struct SimEnded {
    QProcess &sim;
    ~SimEnded() {
        sim.terminate();
        sim.waitForFinished(5000);
    }
};

// Ends the run with SIGTERM and returns the rest of its output.
QByteArray EndRun(QProcess &run, QByteArray out) {
    SignalChild(run, SIGTERM);
    run.waitForFinished(10000);
    return out + run.readAllStandardOutput();
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    // The unit goes away 20 times in one run and comes back each time on the same link.
    void simulatorEndedAndStartedAgain() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        auto sim = std::make_unique<QProcess>();
        const auto last = qScopeGuard([&] { const SimEnded ended{*sim}; });
        QVERIFY(!StartSim(*sim, link).isEmpty());
        QProcess run;
        run.start(RunPath(),
                  {"--port", link, "--reconnect", "10s", "--duration", "1h", "Read", "expect A"});
        QByteArray out;
        constexpr int Times = 20;
        for (int i = 1; i <= Times; ++i) {
            // A round answered since the last reopen: the unit is back for the run.
            QVERIFY2(WaitForLines(run, out, "Expect : met", i), out.right(2000).constData());
            { const SimEnded ended{*sim}; }
            QVERIFY2(WaitForLines(run, out, "Lost : ", i), out.right(2000).constData());
            sim = std::make_unique<QProcess>();
            QVERIFY(!StartSim(*sim, link).isEmpty());
            QVERIFY2(WaitForLines(run, out, "Reconnect : ", i), out.right(2000).constData());
        }
        QVERIFY2(WaitForLines(run, out, "Expect : met", Times + 1), out.right(2000).constData());
        out = EndRun(run, out);
        QCOMPARE(run.exitCode(), 128 + SIGTERM);
        const QList<QByteArray> lost = LinesOf(out, "Lost : ");
        QCOMPARE(lost.size(), Times);
        for (const QByteArray &line : lost)
            QCOMPARE(line, "Lost : The device " + link.toUtf8() + " went away");
        static const QRegularExpression reconnect(
            QStringLiteral("^Reconnect : %1 after \\d+\\.\\d\\d s$")
                .arg(QRegularExpression::escape(link)));
        const QList<QByteArray> back = LinesOf(out, "Reconnect : ");
        QCOMPARE(back.size(), Times);
        for (const QByteArray &line : back)
            QVERIFY2(reconnect.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        // Each loss failed the step in flight, and nothing else failed but the step that the
        // signal ended.
        QList<QByteArray> failed = LinesOf(out, "Failed : ");
        QCOMPARE(failed.size(), Times + 1);
        QVERIFY2(failed.takeLast().endsWith(": interrupted by SIGTERM"),
                 out.right(2000).constData());
        static const QRegularExpression portLost(
            QStringLiteral("^Failed : round \\d+: argument [12]: (Read|expect A): port lost$"));
        for (const QByteArray &line : failed)
            QVERIFY2(portLost.match(QString::fromUtf8(line)).hasMatch(), line.constData());
        const QList<QByteArray> summary = LinesOf(out, "Summary : ");
        QCOMPARE(summary.size(), 1);
        QVERIFY2(summary.first().contains(", 20 ports lost, 20 reconnects, "),
                 summary.first().constData());
        QVERIFY2(LinesOf(out, "Loop : ").value(0).contains(", 20 ports lost, 20 reconnects, "),
                 out.right(2000).constData());
    }

    // The unit does not come back in time: the run ends as a lost port ends it without the
    // option, with the losses counted.
    void timeRunsOut() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        QProcess sim;
        const SimEnded ended{sim};
        QVERIFY(!StartSim(sim, link).isEmpty());
        QProcess run;
        run.start(RunPath(),
                  {"--port", link, "--reconnect", "300ms", "--repeat", "100000", "Read"});
        QByteArray out;
        QVERIFY(WaitForLines(run, out, "Round : 3", 1));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitCode(), 3);
        const QByteArray reason = "The device " + link.toUtf8() + " went away";
        QCOMPARE(LinesOf(out, "Lost : "), QList<QByteArray>{"Lost : " + reason});
        QCOMPARE(
            LinesOf(out, "Port lost : "),
            QList<QByteArray>{"Port lost : " + reason + ", and it did not return within 0.3 s"});
        QVERIFY(LinesOf(out, "Reconnect : ").isEmpty());
        const QByteArray summary = LinesOf(out, "Summary : ").value(0);
        // At least the time given; more when the loss came early in an answer's wait, which
        // runs to its end first.
        static const QRegularExpression without(
            QStringLiteral(", 1 port lost, 0 reconnects, (\\d+\\.\\d\\d) s without the unit, "
                           "exit status 3$"));
        const QRegularExpressionMatch m = without.match(QString::fromUtf8(summary));
        QVERIFY2(m.hasMatch() && m.captured(1).toDouble() >= 0.3, summary.constData());
        QVERIFY2(err.contains("kxpz-run: port lost: " + reason + ", and it did not return"),
                 err.constData());
        QVERIFY2(LinesOf(out, "Loop : ").value(0).contains(", first failed round "),
                 out.right(1000).constData());
    }

    // A signal while the lost port is waited for ends the run there, the round failed and the
    // time without the unit counted up to the signal.
    void signalWhileWaiting() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        QProcess sim;
        const SimEnded ended{sim};
        QVERIFY(!StartSim(sim, link).isEmpty());
        QProcess run;
        run.start(RunPath(),
                  {"--port", link, "--reconnect", "1h", "--duration", "1h", "--quiet", "Read"});
        QByteArray out;
        QThread::msleep(500);
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY2(WaitForLines(run, out, "Lost : ", 1), out.constData());
        QThread::msleep(300);
        out = EndRun(run, out);
        QCOMPARE(run.exitCode(), 128 + SIGTERM);
        QVERIFY2(LinesOf(out, "Interrupted : ") ==
                     QList<QByteArray>{"Interrupted : SIGTERM while the lost port was waited for"},
                 out.constData());
        static const QRegularExpression loop(
            QStringLiteral("^Loop : \\d+ rounds run, first failed round \\d+, 1 port lost, 0 "
                           "reconnects, (0\\.[3-9]\\d|[1-9]\\d*\\.\\d\\d) s without the "
                           "unit$"));
        QVERIFY2(loop.match(QString::fromUtf8(LinesOf(out, "Loop : ").value(0))).hasMatch(),
                 out.constData());
    }

    // The device server goes away and comes back on the same host and port.
    void ser2netStoppedAndStartedAgain_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("tcp") << int(Ser2Net::Mode::Raw);
        QTest::newRow("rfc2217") << int(Ser2Net::Mode::Rfc2217);
    }
    void ser2netStoppedAndStartedAgain() {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        QProcess sim;
        const SimEnded ended{sim};
        QVERIFY(!StartSim(sim, link).isEmpty());
        Ser2Net server;
        QString error;
        QVERIFY2(server.start(Ser2Net::Mode(mode), link, 0, error), qPrintable(error));
        const quint16 port = server.port();
        QProcess run;
        run.start(RunPath(), {"--port", server.url(), "--reconnect", "20s", "--duration", "1h",
                              "Read", "expect A"});
        QByteArray out;
        for (int i = 1; i <= 2; ++i) {
            QVERIFY2(WaitForLines(run, out, "Expect : met", i), out.right(2000).constData());
            server.stop();
            QVERIFY2(WaitForLines(run, out, "Lost : ", i), out.right(2000).constData());
            QVERIFY2(server.start(Ser2Net::Mode(mode), link, port, error), qPrintable(error));
            QVERIFY2(WaitForLines(run, out, "Reconnect : ", i), out.right(2000).constData());
        }
        QVERIFY2(WaitForLines(run, out, "Expect : met", 3), out.right(2000).constData());
        out = EndRun(run, out);
        for (const QByteArray &line : LinesOf(out, "Reconnect : "))
            QVERIFY2(line.startsWith("Reconnect : " + server.url().toUtf8() + " after "),
                     line.constData());
        const QByteArray summary = LinesOf(out, "Summary : ").value(0);
        QVERIFY2(summary.contains(", 2 ports lost, 2 reconnects, "), summary.constData());
    }

    // --stop-on-fail: the step lost is the first failed step, and the run ends after it.
    void stopOnFailEndsAtTheLoss() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        auto sim = std::make_unique<QProcess>();
        const auto last = qScopeGuard([&] { const SimEnded ended{*sim}; });
        QVERIFY(!StartSim(*sim, link).isEmpty());
        QProcess run;
        run.start(RunPath(), {"--port", link, "--reconnect", "10s", "--duration", "1h",
                              "--stop-on-fail", "Read", "expect A"});
        QByteArray out;
        QVERIFY2(WaitForLines(run, out, "Expect : met", 2), out.constData());
        { const SimEnded ended{*sim}; }
        QVERIFY2(WaitForLines(run, out, "Lost : ", 1), out.constData());
        sim = std::make_unique<QProcess>();
        QVERIFY(!StartSim(*sim, link).isEmpty());
        QVERIFY(run.waitForFinished(20000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 1);
        const QList<QByteArray> failed = LinesOf(out, "Failed : ");
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().endsWith(": port lost"), failed.first().constData());
        QVERIFY2(LinesOf(out, "Summary : ").value(0).contains(", 1 port lost, 1 reconnect, "),
                 out.right(1000).constData());
    }

    // Over many units each unit reconnects on its own: the other one runs on untouched.
    void eachUnitOnItsOwn() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
        auto simA = std::make_unique<QProcess>();
        const auto last = qScopeGuard([&] { const SimEnded ended{*simA}; });
        QProcess simB;
        const SimEnded endedB{simB};
        QVERIFY(!StartSim(*simA, a).isEmpty());
        QVERIFY(!StartSim(simB, b).isEmpty());
        QProcess run;
        run.start(RunPath(), {"--port", a, "--port", b, "--reconnect", "10s", "--duration", "4s",
                              "--quiet", "Read", "expect A"});
        QByteArray out;
        QThread::msleep(1000);
        { const SimEnded ended{*simA}; }
        QVERIFY2(WaitForLines(run, out, "[" + a.toUtf8() + "] Lost : ", 1), out.constData());
        simA = std::make_unique<QProcess>();
        QVERIFY(!StartSim(*simA, a).isEmpty());
        QVERIFY(run.waitForFinished(20000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 1);
        const QByteArray la = "[" + a.toUtf8() + "] ", lb = "[" + b.toUtf8() + "] ";
        QCOMPARE(LinesOf(out, la + "Reconnect : ").size(), 1);
        QVERIFY(LinesOf(out, lb + "Lost : ").isEmpty());
        QVERIFY2(LinesOf(out, la + "Summary : ").value(0).contains(", 1 port lost, 1 reconnect, "),
                 out.constData());
        QVERIFY2(
            LinesOf(out, lb + "Summary : ").value(0).contains(", 0 ports lost, 0 reconnects, "),
            out.constData());
        QCOMPARE(LinesOf(out, la + "Unit : "),
                 QList<QByteArray>{la + "Unit : failed, exit status 1"});
        QCOMPARE(LinesOf(out, lb + "Unit : "),
                 QList<QByteArray>{lb + "Unit : passed, exit status 0"});
    }

    // Without the option a lost port ends the run as before, and the Summary says nothing of
    // reconnects.
    void withoutTheOption() {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        QProcess sim;
        const SimEnded ended{sim};
        QVERIFY(!StartSim(sim, link).isEmpty());
        QProcess run;
        run.start(RunPath(), {"--port", link, "--repeat", "100000", "Read"});
        QByteArray out;
        QVERIFY(WaitForLines(run, out, "Round : 3", 1));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitCode(), 3);
        QVERIFY(LinesOf(out, "Lost : ").isEmpty());
        QCOMPARE(LinesOf(out, "Port lost : "),
                 QList<QByteArray>{"Port lost : The device " + link.toUtf8() + " went away"});
        QVERIFY(LinesOf(out, "Reconnect : ").isEmpty());
        QVERIFY2(!LinesOf(out, "Summary : ").value(0).contains("lost"),
                 out.right(1000).constData());
    }

    void badTime_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("word") << "soon" << QByteArray("kxpz-run: bad --reconnect: ");
        QTest::newRow("zero") << "0s"
                              << QByteArray("kxpz-run: bad --reconnect \"0s\": expected a time of "
                                            "at least 1ms");
    }
    void badTime() {
        QFETCH(QString, value);
        QFETCH(QByteArray, error);
        const RunResult r = RunKxpz({"--port", "/dev/null", "--reconnect", value, "Read"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith(error), r.err.constData());
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
