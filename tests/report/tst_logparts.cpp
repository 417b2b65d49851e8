// kxpz-run --log-max and --log-keep as a process against a scripted unit on a pseudo-terminal:
// the log's parts, and what the options refuse before anything is sent.

#include "PtyPair.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"
#include "Version.h"

#include <QTemporaryDir>

#include <memory>

namespace {

QList<QByteArray> Texts(const QByteArray &content) {
    RunResult r;
    r.out = content;
    return r.texts();
}

} // namespace

class TestLogParts : public QObject {
    Q_OBJECT
private slots:
    // Each part begins with the run's Start line naming the part, holds whole lines within the
    // bound, and together the parts kept hold the run's last lines as standard output has them.
    void partsOfARun() {
        Line line;
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        const RunResult r =
            RunKxpz({"--port", line.device(), "--unit-id", "rig-1", "--log", log, "--log-max", "2k",
                     "--log-keep", "2", "--repeat", "60", "pause 1ms"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!QFile::exists(log + ".3"));
        QList<QByteArray> kept;
        const QByteArray start = "[rig-1] Start kxpz-run " KXPZ_VERSION;
        int part = 0;
        for (const QString &file : {log + ".2", log + ".1", log}) {
            const QByteArray content = ReadAll(file);
            QVERIFY2(content.size() <= 2048 && content.endsWith('\n'), qPrintable(file));
            QList<QByteArray> texts = Texts(content);
            const QByteArray first = texts.takeFirst();
            QVERIFY2(first.startsWith(start + ", part "), first.constData());
            const int number = first.mid(start.size() + 7).toInt();
            QVERIFY2(part == 0 || number == part + 1, first.constData());
            part = number;
            kept += texts;
        }
        QVERIFY2(part > 3, "too few parts for the oldest to have gone");
        const QList<QByteArray> shown = r.texts();
        QCOMPARE(kept, shown.mid(shown.size() - kept.size()));
        QVERIFY(kept.last().startsWith("[rig-1] Summary : 60 of 60 steps run"));
    }

    // A bad option, or parts that would replace what is not the run's: status 2, nothing sent,
    // nothing renamed.
    void refused_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("no log") << QStringList{"--log-max", "1M"}
                                << QByteArray("--log-max rotates the log: give --log FILE too");
        QTest::newRow("keep alone")
            << QStringList{"--log", "run.log", "--log-keep", "3"}
            << QByteArray("--log-keep counts the older parts of --log-max: give --log-max SIZE "
                          "too");
        QTest::newRow("no size") << QStringList{"--log", "run.log", "--log-max", "big"}
                                 << QByteArray("bad --log-max: \"big\" is not a size: write a "
                                               "number of bytes, or of k, M or G, as in 500k or "
                                               "50M");
        QTest::newRow("too small") << QStringList{"--log", "run.log", "--log-max", "1000"}
                                   << QByteArray("bad --log-max: \"1000\" is less than 1k");
        QTest::newRow("keep none")
            << QStringList{"--log", "run.log", "--log-max", "1M", "--log-keep", "0"}
            << QByteArray("bad --log-keep \"0\": expected a number of parts from 1 to 1000");
        QTest::newRow("a part there")
            << QStringList{"--log", "old.log", "--log-max", "1M", "--log-keep", "2"}
            << QByteArray("cannot rotate the log old.log.2 is there already, and only the parts "
                          "of this run may be renamed or removed: move it away, or give another "
                          "--log");
        QTest::newRow("many units")
            << QStringList{"--port", "/dev/null", "--log", "run.log", "--log-max", "1M"}
            << QByteArray("--log-max rotates the log of one unit; the units of one run share "
                          "their log: rotate it with logrotate's copytruncate instead");
    }
    void refused() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, error);
        Line line;
        QTemporaryDir dir;
        QFile old(dir.filePath("old.log.2"));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier run's\n");
        old.close();
        QProcess run;
        run.setWorkingDirectory(dir.path());
        run.start(RunPath(), QStringList{"--port", line.device()} + options + QStringList{"Read"});
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitCode(), 2);
        QCOMPARE(run.readAllStandardError(),
                 "kxpz-run: " + error + "\nTry 'kxpz-run --help' for more information.\n");
        QCOMPARE(line.unit->received(), QByteArray());
        QCOMPARE(ReadAll(dir.filePath("old.log.2")), QByteArray("an earlier run's\n"));
        QVERIFY(!QFile::exists(dir.filePath("old.log.1")));
    }
};

QTEST_GUILESS_MAIN(TestLogParts)
#include "tst_logparts.moc"
