// The soak of kxpz-run as a line PC runs it overnight: --duration, --reconnect and --quiet
// against kxpz-sim, the unit unplugged (ended and started again on its link) again and again.
// Every round is judged, every unplug is reconnected, standard output stays small and the log
// holds whole lines only.
//
// RUN_SOAK_SECONDS and RUN_SOAK_UNPLUGS lengthen a run; scripts/soak sets them.

#include "SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

int envInt(const char *name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// kxpz-sim ended when the test ends, however it ends.
struct SimSlot {
    std::unique_ptr<QProcess> sim;
    ~SimSlot() { end(); }
    void end() {
        if (!sim)
            return;
        sim->terminate();
        sim->waitForFinished(5000);
        sim.reset();
    }
};

// The texts of the lines (after their stamp) of text.
QList<QByteArray> Texts(const QByteArray &text) {
    QList<QByteArray> texts;
    for (const QByteArray &line : text.split('\n'))
        if (!line.isEmpty())
            texts << line.mid(line.indexOf(' ') + 1);
    return texts;
}

// Waits up to 5 s until out holds text count times (reading more of p).
bool WaitForCount(QProcess &p, QByteArray &out, const QByteArray &text, int count) {
    QElapsedTimer clock;
    clock.start();
    while (out.count(text) < count && clock.elapsed() < 5000) {
        p.waitForReadyRead(50);
        out += p.readAllStandardOutput();
    }
    return out.count(text) >= count;
}

} // namespace

class TestRunSoak : public QObject {
    Q_OBJECT
private slots:
    void unpluggedAgainAndAgain() {
        const int seconds = envInt("RUN_SOAK_SECONDS", 60);
        const int unplugs = envInt("RUN_SOAK_UNPLUGS", 10);
        // A short path keeps the lines short, as a device's own name is.
        QTemporaryDir dir(QStringLiteral("/tmp/kxs-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString link = dir.filePath(QStringLiteral("u"));
        const QString log = dir.filePath(QStringLiteral("soak.log"));
        SimSlot slot;
        slot.sim = std::make_unique<QProcess>();
        QVERIFY(!StartSim(*slot.sim, link).isEmpty());
        QProcess run;
        run.start(QStringLiteral(KXPZ_RUN_PATH),
                  {"--port", link, "--duration", QStringLiteral("%1s").arg(seconds), "--reconnect",
                   "5s", "--quiet", "--log", log, "--log-max", "64k", "--log-keep", "100", "Read",
                   "expect A"});
        QVERIFY(run.waitForStarted(5000));
        // The unplugs spread over the run, each away for 300 ms; the last well before its end.
        const qint64 every = qint64(seconds) * 1000 * 8 / 10 / unplugs;
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        for (int i = 1; i <= unplugs; ++i) {
            while (clock.elapsed() < every * i) {
                run.waitForReadyRead(50);
                out += run.readAllStandardOutput();
            }
            slot.end();
            QVERIFY(WaitForCount(run, out, "Lost : ", i));
            QThread::msleep(300);
            slot.sim = std::make_unique<QProcess>();
            QVERIFY(!StartSim(*slot.sim, link).isEmpty());
            QVERIFY(WaitForCount(run, out, "Reconnect : ", i));
            QCOMPARE(out.count("Reconnect : "), i);
        }
        QVERIFY(run.waitForFinished(seconds * 1000 + 30000));
        out += run.readAllStandardOutput();
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1); // each unplug failed the step it came in

        // Standard output: the losses, the reopens and the end, nothing of the rounds.
        qInfo("%lld bytes on standard output", qint64(out.size()));
        // 2 KB for the suite's 10 unplugs; a longer run's lines of its own unplugs beside.
        const qsizetype bound = qMax(2048, 205 * unplugs);
        QVERIFY2(out.size() <= bound, (QByteArray::number(out.size()) + '\n' + out).constData());
        const QList<QByteArray> shown = Texts(out);
        QCOMPARE(shown.count(QByteArray("Lost : The device " + link.toUtf8() + " went away")),
                 unplugs);
        static const QRegularExpression reconnect(
            QStringLiteral("^Reconnect : %1 after \\d+\\.\\d\\d s$")
                .arg(QRegularExpression::escape(link)));
        int reconnects = 0;
        for (const QByteArray &text : shown) {
            const bool isReconnect = text.startsWith("Reconnect : ");
            if (isReconnect)
                QVERIFY2(reconnect.match(QString::fromUtf8(text)).hasMatch(), text.constData());
            reconnects += isReconnect;
            QVERIFY2(isReconnect || text.startsWith("Lost : ") || text.startsWith("Steps : ") ||
                         text.startsWith("Loop : ") || text.startsWith("Summary : "),
                     text.constData());
        }
        QCOMPARE(reconnects, unplugs);
        const QByteArray summary = shown.last();
        QVERIFY2(summary.contains(QByteArray::number(unplugs) + " ports lost, " +
                                  QByteArray::number(unplugs) + " reconnects, "),
                 summary.constData());

        // The log in parts of at most 64 KiB (all kept here), each of whole lines only and
        // begun by its Start line; read oldest first, every line is stamped and every round is
        // judged, by its expect or by the port lost in it.
        QStringList parts{log};
        while (QFileInfo::exists(log + QStringLiteral(".%1").arg(parts.size())))
            parts.prepend(log + QStringLiteral(".%1").arg(parts.size()));
        QVERIFY2(parts.size() >= 2, "the log was never started anew");
        QByteArray all;
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QFile file(parts.at(i));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray part = file.readAll();
            QVERIFY2(part.size() <= 64 * 1024 && part.endsWith('\n'), qPrintable(parts.at(i)));
            const QByteArray first = part.left(part.indexOf('\n'));
            QVERIFY2(first.contains("] Start kxpz-run ") || first.contains(" Start kxpz-run "),
                     first.constData());
            if (i > 0)
                QVERIFY2(first.endsWith(", part " + QByteArray::number(i + 1)), first.constData());
            all += part;
        }
        static const QRegularExpression stamped(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d "));
        int rounds = 0, judged = 0, portLost = 0;
        bool roundJudged = true;
        for (const QByteArray &text : all.split('\n')) {
            if (text.isEmpty())
                continue;
            QVERIFY2(stamped.match(QString::fromLatin1(text)).hasMatch(), text.constData());
            const QByteArray t = text.mid(text.indexOf(' ') + 1);
            if (t.startsWith("Round : ")) {
                QVERIFY2(roundJudged, text.constData());
                ++rounds;
                roundJudged = false;
            } else if (t.startsWith("Expect : ") && !roundJudged) {
                ++judged;
                roundJudged = true;
            } else if (t.startsWith("Lost : ") && !roundJudged) {
                ++portLost;
                roundJudged = true;
            }
        }
        QVERIFY(roundJudged);
        QCOMPARE(judged + portLost, rounds);
        QCOMPARE(portLost, unplugs);
        QVERIFY2(rounds > unplugs * 5, QByteArray::number(rounds).constData());
        QByteArray loop;
        for (const QByteArray &text : shown)
            if (text.startsWith("Loop : "))
                loop = text;
        QVERIFY2(loop.startsWith("Loop : " + QByteArray::number(rounds) + " rounds run, "),
                 loop.constData());
    }
};

QTEST_GUILESS_MAIN(TestRunSoak)
#include "tst_runsoak.moc"
