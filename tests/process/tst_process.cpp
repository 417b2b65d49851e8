// The programs as processes: their command lines, and kxpz-sim's link and line.

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode;
    QByteArray out, err;
};

Run RunToEnd(const QString &program, const QStringList &arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// Starts kxpz-sim with a link and waits for the first line, the terminal's path.
QString StartSim(QProcess &sim, const QString &link, const QStringList &more = {}) {
    sim.start(QStringLiteral(KXPZ_SIM_PATH), QStringList{"--link", link} + more);
    if (!sim.waitForStarted(5000))
        return {};
    while (!sim.canReadLine())
        if (!sim.waitForReadyRead(5000))
            return {};
    return QString::fromLocal8Bit(sim.readLine()).trimmed();
}

QByteArray Exchange(int fd, const QByteArray &frame) {
    if (::write(fd, frame.constData(), size_t(frame.size())) != frame.size())
        return {};
    QByteArray out;
    for (int wait = 2000;; wait = 100) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            return out;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, n);
    }
}

} // namespace

class TestProcess : public QObject {
    Q_OBJECT
private slots:
    void demoHelp() {
        const Run r = RunToEnd(QStringLiteral(KXPZ_DEMO_PATH), {"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith("Usage: kxpz-demo"), r.out.constData());
        QVERIFY(r.out.contains("--comm N=DEVICE"));
        QCOMPARE(r.err, QByteArray());
    }

    void demoMalformedComm() {
        const Run r = RunToEnd(QStringLiteral(KXPZ_DEMO_PATH), {"--comm", "9=x"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kxpz-demo: ") && r.err.contains("9=x"), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

    void simHelp() {
        const Run r = RunToEnd(QStringLiteral(KXPZ_SIM_PATH), {"--help"});
        QCOMPARE(r.exitCode, 0);
        for (const char *option :
             {"--link PATH", "--bcc 1|2", "--card", "--eeprom-password", "--swipe-every SECONDS",
              "--nak N", "--silent", "--corrupt-every K", "--split-ms MS", "--help"})
            QVERIFY2(r.out.contains(option), option);
    }

    void simBadArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown") << QStringList{"--frobnicate"};
        QTest::newRow("bcc 3") << QStringList{"--bcc", "3"};
        QTest::newRow("nak without value") << QStringList{"--nak"};
        QTest::newRow("corrupt-every 0") << QStringList{"--corrupt-every=0"};
        QTest::newRow("swipe-every x") << QStringList{"--swipe-every", "x"};
    }
    void simBadArguments() {
        QFETCH(QStringList, arguments);
        const Run r = RunToEnd(QStringLiteral(KXPZ_SIM_PATH), arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.startsWith("kxpz-sim: "), r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

    // The link appears before the path is printed, points at the terminal, and goes at exit.
    void simLink_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void simLink() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        const QString slave = StartSim(sim, link);
        QVERIFY(slave.startsWith("/dev/pts/"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), slave);
        // The end of input is no reason to stop.
        sim.closeWriteChannel();
        QVERIFY(!sim.waitForFinished(200));
        ::kill(pid_t(sim.processId()), signal);
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
    }

    void simKeepsExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("unit");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const Run r = RunToEnd(QStringLiteral(KXPZ_SIM_PATH), {"--link", path});
        QCOMPARE(r.exitCode, 1);
        QVERIFY(r.err.contains("already exists"));
        QVERIFY(QFileInfo(path).isFile());
    }

    // Through the link as the program would open it, and the log of it on stdout.
    void simAnswersOverTheLink() {
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        QVERIFY(!StartSim(sim, link, {"--bcc", "2", "--card", "AB", "--card", "C"}).isEmpty());
        const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(Exchange(fd, QByteArray::fromHex("0231033332"
                                                  "0D")),
                 QByteArray::fromHex("024141421F4303"
                                     "3144"
                                     "0D"));
        ::close(fd);
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        const QByteArray log = sim.readAllStandardOutput();
        QVERIFY2(log.contains(" recv 02 31 03 33 32 0D  Read\n"), log.constData());
        QVERIFY2(log.contains(" send 02 41 41 42 1F 43 03 31 44 0D  Read response\n"),
                 log.constData());
    }
};

QTEST_GUILESS_MAIN(TestProcess)
#include "tst_process.moc"
