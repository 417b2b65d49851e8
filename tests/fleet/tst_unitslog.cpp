// kxpz-run --log over many units: one log that every unit appends to, whole lines, each
// labelled with its unit, and a log that takes no line found before anything is sent.

#include "RunProcess.h"
#include "SimUnit.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

class TestUnitsLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Three units at once, many rounds each, so that their lines come at the same moments:
    // every line in the log is whole (a stamp, a label and a text the run shows), every line
    // of standard output is in the log, and each unit's traffic is there in full. A log that
    // held lines already keeps them (appended to).
    void oneLogEveryUnit() {
        Sim a(dir.filePath("log-a")), b(dir.filePath("log-b")), c(dir.filePath("log-c"));
        const QString log = dir.filePath("bench.log");
        QFile before(log);
        QVERIFY(before.open(QIODevice::WriteOnly | QIODevice::Truncate));
        before.write("2026-12-24T09:00:00.000+00:00 Start kxpz-run 0.1\n");
        before.close();
        QFile units(dir.filePath("log.units"));
        QVERIFY(units.open(QIODevice::WriteOnly | QIODevice::Truncate));
        units.write(a.link.toUtf8() + " id=left\n" + b.link.toUtf8() + "\n" + c.link.toUtf8() +
                    " id=right\n");
        units.close();
        const int rounds = 12;
        const RunResult r = RunKxpz({"--units", units.fileName(), "--log", log, "--repeat",
                                     QString::number(rounds), "Read", "expect A"},
                                    {}, 60000);
        QCOMPARE(r.exitCode, 0);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.endsWith('\n'));
        QList<QByteArray> lines = text.split('\n');
        lines.removeLast();
        QCOMPARE(lines.takeFirst(), QByteArray("2026-12-24T09:00:00.000+00:00 Start kxpz-run 0.1"));
        // This run's own first line, before any unit's.
        QVERIFY2(lines.first().contains(" Start kxpz-run ") && !lines.first().contains('['),
                 lines.first().constData());
        const QString labels =
            QStringLiteral("left|%1|right").arg(QRegularExpression::escape(b.link));
        // Each line as a whole: a piece of another line in it or a line cut short fails.
        const QString unitText = QStringLiteral(
            "Start kxpz-run \\S+|Open \\S+ 9600,e,7,1|Round : \\d+ of 12|Step 1 \\(argument 1\\) "
            ": Read|SD:02 31 03 32|RD:02 41 31 32 33 03 72|Status : Read response|Outcome : A "
            "after 1 send|Step 2 \\(argument 2\\) : expect A|Expect : met, A|Steps : 1\\. Read : "
            "12 passed, 0 failed|Steps : 2\\. expect A : 12 passed, 0 failed|Loop : 12 rounds "
            "run, no round failed|Close \\S+|Summary : 24 of 24 steps run, .*, exit status "
            "0|Unit : passed, exit status 0");
        const QRegularExpression whole(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d "
                           "(\\[(%1)\\] (%2)|Start kxpz-run \\S+|Units : 3 units, 3 passed, 0 "
                           "failed, 0 port not opened or lost, 0 other, exit status 0)$")
                .arg(labels, unitText));
        QMap<QByteArray, int> sends;
        for (const QByteArray &line : std::as_const(lines)) {
            QVERIFY2(whole.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            const qsizetype open = line.indexOf(" ["), close = line.indexOf("] ");
            if (line.endsWith("] SD:02 31 03 32"))
                ++sends[line.mid(open + 2, close - open - 2)];
        }
        QCOMPARE(sends.value("left"), rounds);
        QCOMPARE(sends.value(b.link.toUtf8()), rounds);
        QCOMPARE(sends.value("right"), rounds);
        // What standard output showed, the log holds, line for line.
        const QSet<QByteArray> logged(lines.cbegin(), lines.cend());
        for (const QByteArray &line : r.lines())
            QVERIFY2(logged.contains(line), line.constData());
        QCOMPARE(lines.size(), r.lines().size() + 1);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    // A log that fills up during the run (a file size limit of 8 KiB stands for a full disk):
    // every unit still runs to its verdict, each says that its log is incomplete, the run's
    // status is 4, and the log holds whole lines only, each one a line standard output showed.
    void logFillsUp() {
        Sim a(dir.filePath("full-a")), b(dir.filePath("full-b"));
        const QString log = dir.filePath("full.log");
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    QStringList{"-c", R"(ulimit -f 8; exec "$0" "$@")", RunPath(), "--port", a.link,
                                "--port", b.link, "--log", log, "--repeat", "30", "Read",
                                "expect A"});
        QVERIFY(shell.waitForFinished(60000));
        const RunResult r{shell.exitCode(), shell.readAllStandardOutput(),
                          shell.readAllStandardError()};
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(r.exitCode, 4);
        for (const Sim *sim : {&a, &b}) {
            const QByteArray label = "[" + sim->link.toUtf8() + "] ";
            QVERIFY2(r.has(label + "Unit : passed, the log is incomplete, exit status 4"),
                     r.out.constData());
            QVERIFY2(r.err.contains("kxpz-run: " + label + "the log is incomplete from here on: " +
                                    log.toUtf8() + ": File too large\n"),
                     r.err.constData());
        }
        QVERIFY(r.texts().last().startsWith("Units : 2 units, 0 passed, 0 failed"));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();
        QVERIFY2(logged.size() > 4096 && logged.size() <= 8192 && logged.endsWith('\n'),
                 QByteArray::number(logged.size()).constData());
        const QList<QByteArray> shown = r.lines();
        const QSet<QByteArray> lines(shown.cbegin(), shown.cend());
        QList<QByteArray> loggedLines = logged.split('\n');
        loggedLines.removeLast();
        QVERIFY(loggedLines.takeFirst().contains(" Start kxpz-run "));
        for (const QByteArray &line : std::as_const(loggedLines))
            QVERIFY2(lines.contains(line), line.constData());
    }

    // A log that cannot be opened or takes no first line, and one --unit-id for several units
    // (each unit's label is its id= in a units file): status 2, and no unit hears a byte.
    void refusedBeforeAnythingIsSent_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("log takes no line")
            << QStringList{"--log", "/dev/full"}
            << QByteArray("kxpz-run: cannot write the log /dev/full: No space left on "
                          "device\n");
        QTest::newRow("log cannot be opened")
            << QStringList{"--log", "/nonexistent-dir/bench.log"}
            << QByteArray("kxpz-run: cannot open the log /nonexistent-dir/bench.log: "
                          "No such file or directory\n");
        QTest::newRow("one unit id for two units")
            << QStringList{"--unit-id", "rig-1"}
            << QByteArray("kxpz-run: --unit-id names one unit; with several units give each its "
                          "id= in a --units file\n");
    }
    void refusedBeforeAnythingIsSent() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, error);
        Sim a(dir.filePath("refused-a")), b(dir.filePath("refused-b"));
        const RunResult r = RunKxpz(QStringList{"--port", a.link, "--port", b.link} + options +
                                    QStringList{"Read"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.out, QByteArray());
        QVERIFY2(r.err.startsWith(error), r.err.constData());
        for (Sim *sim : {&a, &b}) {
            sim->process.waitForReadyRead(300);
            QVERIFY(!sim->process.readAllStandardOutput().contains("recv"));
        }
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestUnitsLog)
#include "tst_unitslog.moc"
