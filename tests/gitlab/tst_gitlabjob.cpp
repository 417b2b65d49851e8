// The README's GitLab CI job (dist/gitlab/gitlab-ci.yml) as GitLab would run it, by
// gitlab-ci-local with the shell executor in a git work tree of its own: against a free unit it
// passes with its JUnit report, and against a unit that another kxpz-run holds for a moment it
// waits for it (--wait) and then passes.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

bool WriteFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray ReadAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A command run to its end in folder; false when it could not run or did not end in time.
bool Run(const QString &folder, const QString &program, const QStringList &arguments,
         QByteArray &out, int &status, int timeoutMs = 60000) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), QStringLiteral(KXPZ_BIN_DIR ":") + env.value("PATH"));
    env.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("kxpz"));
    env.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("kxpz@localhost"));
    env.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("kxpz"));
    env.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("kxpz@localhost"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, arguments);
    if (!p.waitForStarted(5000) || !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        out = p.readAll();
        return false;
    }
    out = p.readAll();
    status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return true;
}

} // namespace

class TestGitlabJob : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString project;
    QProcess sim;
    QString link;

    // gitlab-ci-local runs the job rig1-a with the unit's port set to the simulator's link.
    bool runJob(QByteArray &out, int &status) {
        return Run(project, QStringLiteral(KXPZ_GITLAB_CI_LOCAL),
                   {"--variable", "UNIT_PORT=" + link, "rig1-a"}, out, status);
    }

private slots:
    void initTestCase() {
        QVERIFY2(QFileInfo(QStringLiteral(KXPZ_GITLAB_CI_LOCAL)).isExecutable(),
                 "gitlab-ci-local is not installed in the build tree (scripts/test installs it: "
                 "scripts/lib.sh ensure_gitlab_ci_local)");
        QVERIFY(dir.isValid());
        project = dir.filePath("project");
        QVERIFY(QDir().mkpath(project));
        QVERIFY(QFile::copy(QStringLiteral(KXPZ_SOURCE_DIR "/dist/gitlab/gitlab-ci.yml"),
                            project + "/.gitlab-ci.yml"));
        QVERIFY(WriteFile(project + "/production.kxr", "Read\nexpect A\n"));
        QByteArray out;
        int status = -1;
        for (const QStringList &git : {QStringList{"init", "-q", "."}, QStringList{"add", "."},
                                       QStringList{"commit", "-q", "-m", "the rig's job"}}) {
            QVERIFY2(Run(project, "git", git, out, status) && status == 0, out.constData());
        }
        link = dir.filePath("unit");
        sim.start(QStringLiteral(KXPZ_BIN_DIR "/kxpz-sim"), {"--link", link, "--card", "123"});
        QVERIFY(sim.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).isSymLink(), 5000);
    }
    void cleanupTestCase() {
        sim.terminate();
        sim.waitForFinished(5000);
    }

    // A free unit: the job passes, and its report holds both steps, passed.
    void jobPasses() {
        QFile::remove(project + "/report.xml");
        QByteArray out;
        int status = -1;
        QVERIFY2(runJob(out, status), out.constData());
        QVERIFY2(status == 0, out.constData());
        QVERIFY2(out.contains("PASS  rig1-a"), out.constData());
        QVERIFY2(out.contains("[rig1-a] Expect : met, A"), out.constData());
        const QByteArray report = ReadAll(project + "/report.xml");
        QVERIFY2(report.contains("<testsuite name=\"rig1-a\"") &&
                     report.contains("tests=\"2\" failures=\"0\" errors=\"0\""),
                 report.constData());
    }

    // A unit that another program holds for a moment: the job waits for it, then passes.
    void busyUnitIsWaitedFor() {
        QProcess holder;
        holder.start(QStringLiteral(KXPZ_BIN_DIR "/kxpz-run"), {"--port", link, "listen 1500ms"});
        QVERIFY(holder.waitForStarted(5000));
        QVERIFY(holder.waitForReadyRead(5000)); // its port is open
        QByteArray out;
        int status = -1;
        QVERIFY2(runJob(out, status), out.constData());
        QVERIFY(holder.waitForFinished(10000));
        QCOMPARE(holder.exitCode(), 0);
        QVERIFY2(status == 0, out.constData());
        QVERIFY2(out.contains("[rig1-a] Waiting : ") && out.contains("[rig1-a] Waited : "),
                 out.constData());
        QVERIFY2(out.contains("PASS  rig1-a"), out.constData());
    }
};

QTEST_GUILESS_MAIN(TestGitlabJob)
#include "tst_gitlabjob.moc"
