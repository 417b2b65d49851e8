// Where kxpz-run writes its JUnit report: a file is replaced whole at the end and the report
// that was there stays whole until then (also when the run is killed); a terminal, /dev/stdout
// and a descriptor are written through; a report that cannot be written at the end is said on
// standard error with the file and the system's reason, and a run that would pass exits 4.

#include "PtyPair.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void WriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

const QByteArray OldReport("<testsuites name=\"the old report\"/>\n");

} // namespace

class TestReportFiles : public QObject {
    Q_OBJECT
private slots:
    // The report that is there stays whole while the run goes on and after it is killed
    // outright, over one unit and over many: nothing touches it before the new one is whole.
    void oldReportStaysWhole_data() {
        QTest::addColumn<int>("units");
        QTest::newRow("one unit") << 1;
        QTest::newRow("two units") << 2;
    }
    void oldReportStaysWhole() {
        QFETCH(int, units);
        QTemporaryDir dir;
        const QString report = dir.filePath("report.xml");
        WriteFile(report, OldReport);
        std::vector<std::unique_ptr<Line>> lines;
        QStringList arguments;
        for (int i = 0; i < units; ++i) {
            lines.push_back(std::make_unique<Line>());
            arguments << "--port" << lines.back()->device();
        }
        QProcess run;
        run.start(RunPath(), arguments + QStringList{"--junit", report, "listen 30s"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        QCOMPARE(ReadAll(report), OldReport);
        QVERIFY(run.state() == QProcess::Running && run.processId() > 0);
        ::kill(pid_t(run.processId()), SIGKILL);
        QVERIFY(run.waitForFinished(5000));
        QThread::msleep(500); // the children of many units end after their parent
        QCOMPARE(ReadAll(report), OldReport);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Written through: /dev/stdout (after the run's own lines), a descriptor, a terminal.
    void writtenThrough_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("/dev/stdout") << "stdout";
        QTest::newRow("/dev/fd/3") << "fd";
        QTest::newRow("a terminal") << "terminal";
    }
    void writtenThrough() {
        QFETCH(QString, target);
        Line line;
        line.unit->answer({{{5, QByteArray::fromHex("0241313233037")}}});
        QTemporaryDir dir;
        QByteArray report;
        if (target == "stdout") {
            const RunResult r =
                RunKxpz({"--port", line.device(), "--junit", "/dev/stdout", "pause 10ms"});
            QCOMPARE(r.exitCode, 0);
            const qsizetype at = r.out.indexOf("<?xml");
            const qsizetype end = r.out.indexOf("</testsuites>\n");
            QVERIFY2(at > 0 && end > at && r.out.left(at).contains("Start kxpz-run") &&
                         r.out.mid(end).contains("Summary : 1 of 1 steps run"),
                     r.out.constData());
            report = r.out.mid(at, end + 14 - at);
        } else if (target == "fd") {
            const QString file = dir.filePath("out.xml");
            WriteFile(file, "before\n");
            struct stat before {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &before), 0);
            QProcess shell;
            shell.start("bash", {"-c", R"(exec 3>>"$0"; exec "$@")", file, RunPath(), "--port",
                                 line.device(), "--junit", "/dev/fd/3", "pause 10ms"});
            QVERIFY(shell.waitForFinished(20000));
            QCOMPARE(shell.exitCode(), 0);
            struct stat after {};
            QCOMPARE(::stat(QFile::encodeName(file).constData(), &after), 0);
            QCOMPARE(after.st_ino, before.st_ino);
            report = ReadAll(file);
            QVERIFY2(report.startsWith("before\n<?xml"), report.constData());
            report = report.mid(7);
        } else {
            PtyPair terminal;
            KeepFromChildren(terminal.master());
            QProcess run;
            run.start(RunPath(),
                      {"--port", line.device(), "--junit", terminal.slavePath(), "pause 10ms"});
            QVERIFY(run.waitForFinished(20000));
            QCOMPARE(run.exitCode(), 0);
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(terminal.slavePath()).constData(), &st), 0);
            QVERIFY(S_ISCHR(st.st_mode));
            char buffer[8192];
            for (ssize_t n; (n = ::read(terminal.master(), buffer, sizeof buffer)) > 0;) {
                report += QByteArray(buffer, n);
                if (report.contains("</testsuites>"))
                    break;
            }
            report.replace("\r\n", "\n"); // the terminal's own output processing
        }
        QVERIFY2(report.startsWith("<?xml") && report.endsWith("</testsuites>\n") &&
                     report.contains(R"(<testcase name="1. pause 10ms")"),
                 report.constData());
    }

    // A report that cannot be written at the end (a file size limit stands for a full disk):
    // said once on standard error with the file and the system's reason, status 4 for a run
    // that would pass (the failure's 1 stays), the report that was there whole, nothing beside.
    void reportFailingAtTheEnd_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("exitCode");
        QStringList passing;
        for (int i = 0; i < 12; ++i)
            passing << "pause 1ms";
        QTest::newRow("a passing run") << passing << 4;
        QTest::newRow("a failing run") << (QStringList{"Read"} + passing) << 1;
    }
    void reportFailingAtTheEnd() {
        QFETCH(QStringList, steps);
        QFETCH(int, exitCode);
        Line line; // silent: a Read fails
        QTemporaryDir dir;
        const QString report = dir.filePath("report.xml");
        WriteFile(report, OldReport);
        QProcess shell;
        shell.start(QStringLiteral("bash"),
                    QStringList{"-c", R"(ulimit -f 1; exec "$0" "$@")", RunPath(), "--port",
                                line.device(), "--junit", report} +
                        steps);
        QVERIFY(shell.waitForFinished(20000));
        const QByteArray out = shell.readAllStandardOutput();
        const QByteArray err = shell.readAllStandardError();
        QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
        QCOMPARE(shell.exitCode(), exitCode);
        const QByteArray said =
            "kxpz-run: cannot write the JUnit report " + report.toUtf8() + ": File too large\n";
        QVERIFY2(err.count(said) == 1, err.constData());
        QVERIFY2(out.endsWith("exit status " + QByteArray::number(exitCode) + "\n"),
                 out.constData());
        QCOMPARE(ReadAll(report), OldReport);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // Over many units the same: the report that cannot be written at the end makes a passing
    // run 4.
    void unitsReportFailingAtTheEnd() {
        Line a, b;
        auto dir = std::make_unique<QTemporaryDir>();
        const QString report = dir->filePath("report.xml");
        QProcess run;
        run.start(RunPath(),
                  {"--port", a.device(), "--port", b.device(), "--junit", report, "pause 1500ms"});
        QByteArray out;
        QVERIFY(WaitForOutput(run, out, "Step 1"));
        dir.reset(); // the folder goes away under the run
        QVERIFY(run.waitForFinished(10000));
        out += run.readAllStandardOutput();
        const QByteArray err = run.readAllStandardError();
        QCOMPARE(run.exitCode(), 4);
        QVERIFY2(err.contains("kxpz-run: cannot write the JUnit report " + report.toUtf8() +
                              ": No such file or directory\n"),
                 err.constData());
        QVERIFY2(out.endsWith("exit status 4\n"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestReportFiles)
#include "tst_reportfiles.moc"
