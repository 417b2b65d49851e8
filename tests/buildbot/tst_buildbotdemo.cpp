// scripts/buildbot-demo, short form: Buildbot's locks keep every unit to one build at a time
// (seen in the simulators' own logs), each build's result is its unit's (the faulty unit's
// builds fail, the others pass), and every report collected on the master reads back.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestBuildbotDemo : public QObject {
    Q_OBJECT
private slots:
    void shortDemo() {
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KXPZ_BIN"), QStringLiteral(KXPZ_BIN_DIR));
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(KXPZ_SOURCE_DIR "/scripts/buildbot-demo"), {"--builds", "4"});
        QVERIFY(demo.waitForStarted(5000));
        if (!demo.waitForFinished(160000)) {
            // Its own way out stops what it started.
            demo.terminate();
            demo.waitForFinished(30000);
            QFAIL("the demo did not end within 160 s");
        }
        const QByteArray out = demo.readAllStandardOutput();
        const QByteArray shown = out + demo.readAllStandardError();
        QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
        QVERIFY2(demo.exitCode() == 0, shown.constData());

        const QList<QByteArray> lines = out.trimmed().split('\n');
        const QByteArray prefix("JUnit reports collected on the master: ");
        QVERIFY2(lines.last().startsWith(prefix), shown.constData());
        const QString reports = QString::fromUtf8(lines.last().mid(prefix.size()));
        QDir folder(reports);
        QVERIFY(folder.cdUp() && folder.cdUp()); // the demo's own folder
        QCOMPARE(lines.first(), QByteArray("build            worker  unit    result   seconds"));

        // Each build's result is its unit's, and its line in the table says so.
        const QJsonArray builds =
            QJsonDocument::fromJson(ReadAll(folder.filePath("builds.json"))).array();
        QCOMPARE(builds.size(), 4);
        QMap<QString, int> perUnit;
        for (const QJsonValue &value : builds) {
            const QJsonObject b = value.toObject();
            const QString unit = b.value("unit").toString();
            ++perUnit[unit];
            QCOMPARE(b.value("result").toString(), unit == QLatin1String("rig2-a")
                                                       ? QStringLiteral("failure")
                                                       : QStringLiteral("success"));
            QCOMPARE(b.value("worker").toString(), unit.left(4));
            QVERIFY2(
                lines.contains(QStringLiteral("%1  %2    %3  %4")
                                   .arg(b.value("build").toString().leftJustified(15),
                                        b.value("worker").toString(), unit,
                                        b.value("result").toString().leftJustified(7))
                                   .toUtf8() +
                               QByteArray::number(b.value("seconds").toInt()).rightJustified(9)),
                shown.constData());

            // The report of the build, as Debian's junitparser reads it: one suite, the
            // unit's, whose failures are the build's.
            const QString report = reports + QStringLiteral("/%1-%2.xml")
                                                 .arg(b.value("builder").toString())
                                                 .arg(b.value("number").toInt());
            QProcess reader;
            reader.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral(KXPZ_READERS_SOURCE "/junitparser-read.py"), report});
            QVERIFY(reader.waitForFinished(30000));
            QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
            const QJsonArray suites = QJsonDocument::fromJson(reader.readAllStandardOutput())
                                          .object()
                                          .value("suites")
                                          .toArray();
            QCOMPARE(suites.size(), 1);
            const QJsonObject suite = suites.at(0).toObject();
            QCOMPARE(suite.value("name").toString(), unit);
            QCOMPARE(suite.value("errors").toInt(), 0);
            QCOMPARE(suite.value("failures").toInt() > 0, unit == QLatin1String("rig2-a"));
        }
        QCOMPARE(perUnit, (QMap<QString, int>{{"rig1-a", 2}, {"rig2-a", 2}}));

        // The simulators' own logs: one client at a time, never one turned away, one
        // connection per build of the unit.
        for (auto it = perUnit.cbegin(); it != perUnit.cend(); ++it) {
            const QByteArray log = ReadAll(folder.filePath(it.key() + QStringLiteral(".log")));
            int connected = 0;
            bool holding = false;
            for (const QByteArray &line : log.split('\n')) {
                QVERIFY2(!line.contains("turned away"), log.constData());
                if (line.contains(" note tcp client ") && line.endsWith(" connected")) {
                    QVERIFY2(!holding, log.constData()); // a second client while one holds it
                    holding = true;
                    ++connected;
                } else if (line.endsWith(" note tcp client disconnected")) {
                    QVERIFY2(holding, log.constData());
                    holding = false;
                }
            }
            QVERIFY2(!holding, log.constData());
            QCOMPARE(connected, it.value());
        }
        // The units that no build asked for heard nothing.
        for (const QString &idle : {QStringLiteral("rig1-b"), QStringLiteral("rig2-b")})
            QVERIFY(!ReadAll(folder.filePath(idle + QStringLiteral(".log"))).contains("connected"));

        // Nothing that the demo started is left running: no process has the folder in its
        // command line or working directory.
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            if (!pid.toInt())
                continue;
            const QByteArray command = ReadAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
            const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
            QVERIFY2(!command.contains(folder.path().toUtf8()) && !cwd.startsWith(folder.path()),
                     qPrintable(pid + QStringLiteral(" ") + QString::fromUtf8(command)));
        }
        QVERIFY(folder.removeRecursively());
    }
};

QTEST_GUILESS_MAIN(TestBuildbotDemo)
#include "tst_buildbotdemo.moc"
