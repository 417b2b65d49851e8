// The programs as processes: their command lines, and kxpz-sim's link and line.

#include "ChildSignal.h"
#include "DescriptorWriter.h"
#include "ProcessTree.h"
#include "PtyPair.h"
#include "SimProcess.h"
#include "Version.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Run {
    int exitCode;
    QByteArray out, err;
};

// The environment of a run that must not open a window: no display, and the toolkit told to
// use one, so that a program that went as far as starting the toolkit would fail at once.
QProcessEnvironment NoDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

Run RunToEnd(const QString &program, const QStringList &arguments,
             const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(10000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray Exchange(int fd, const QByteArray &frame) {
    if (WriteAll(fd, frame) != frame.size())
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

    // Each program names itself and the project's one version.
    void version_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("kxpz-demo")
            << QStringLiteral(KXPZ_DEMO_PATH) << QByteArray("kxpz-demo " KXPZ_VERSION "\n");
        QTest::newRow("kxpz-sim") << QStringLiteral(KXPZ_SIM_PATH)
                                  << QByteArray("kxpz-sim " KXPZ_VERSION "\n");
    }
    void version() {
        QFETCH(QString, program);
        const Run r = RunToEnd(program, {"--version"}, NoDisplay());
        QCOMPARE(r.exitCode, 0);
        QTEST(r.out, "expected");
        QCOMPARE(r.err, QByteArray());
        QVERIFY(QByteArray(KXPZ_VERSION).contains('.'));
    }

    // A wrong command line ends each program with status 2 and the same words for the same
    // mistake, before any window could open or anything was sent.
    void usageErrors_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        const QString demo = QStringLiteral(KXPZ_DEMO_PATH), sim = QStringLiteral(KXPZ_SIM_PATH),
                      run = QStringLiteral(KXPZ_RUN_PATH);
        const QString unknown = QStringLiteral("unknown option '%1'");
        QTest::newRow("demo --frobnicate")
            << demo << QStringList{"--frobnicate"} << unknown.arg("--frobnicate");
        QTest::newRow("demo -frobnicate")
            << demo << QStringList{"-frobnicate"} << unknown.arg("-frobnicate");
        QTest::newRow("demo -x after a good one")
            << demo << QStringList{"--comm", "1=/dev/null", "-x"} << unknown.arg("-x");
        QTest::newRow("demo --platform")
            << demo << QStringList{"--platform", "offscreen"} << unknown.arg("--platform");
        QTest::newRow("demo --frob=1") << demo << QStringList{"--frob=1"} << unknown.arg("--frob");
        QTest::newRow("sim --frobnicate")
            << sim << QStringList{"--frobnicate"} << unknown.arg("--frobnicate");
        QTest::newRow("sim -x") << sim << QStringList{"-x"} << unknown.arg("-x");
        QTest::newRow("run --bogus") << run << QStringList{"--port", "/dev/null", "--bogus", "Read"}
                                     << unknown.arg("--bogus");
        QTest::newRow("run -x") << run << QStringList{"-x"} << unknown.arg("-x");

        QTest::newRow("demo --log twice")
            << demo << QStringList{"--log", "a", "--log", "b"} << "'--log' is given more than once";
        QTest::newRow("sim --bcc twice")
            << sim << QStringList{"--bcc", "1", "--bcc", "2"} << "'--bcc' is given more than once";
        QTest::newRow("run --bcc twice")
            << run << QStringList{"--port", "/dev/null", "--bcc", "1", "--bcc=2", "Read"}
            << "'--bcc' is given more than once";

        QTest::newRow("demo --log at the end")
            << demo << QStringList{"--log"} << "missing value after '--log'";
        QTest::newRow("sim --bcc at the end")
            << sim << QStringList{"--bcc"} << "missing value after '--bcc'";
        QTest::newRow("run --port at the end")
            << run << QStringList{"Read", "--port"} << "missing value after '--port'";

        QTest::newRow("demo --log=")
            << demo << QStringList{"--log="} << "empty value after '--log'";
        QTest::newRow("sim --link ''")
            << sim << QStringList{"--link", ""} << "empty value after '--link'";
        QTest::newRow("run --port ''")
            << run << QStringList{"--port", "", "Read"} << "empty value after '--port'";

        QTest::newRow("demo --version=1")
            << demo << QStringList{"--version=1"} << "unexpected value after '--version'";
        QTest::newRow("sim --silent=1")
            << sim << QStringList{"--silent=1"} << "unexpected value after '--silent'";
        QTest::newRow("run --ascii=1") << run << QStringList{"--port", "/dev/null", "--ascii=1"}
                                       << "unexpected value after '--ascii'";

        QTest::newRow("demo a bare word")
            << demo << QStringList{"offscreen"} << "unexpected argument 'offscreen'";
        QTest::newRow("sim a bare word")
            << sim << QStringList{"/dev/ttyS0"} << "unexpected argument '/dev/ttyS0'";
    }
    void usageErrors() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        const Run r = RunToEnd(program, arguments, NoDisplay());
        const QString name = QFileInfo(program).fileName();
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(
            QString::fromLocal8Bit(r.err),
            QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(name, complaint));
        QCOMPARE(r.out, QByteArray());
    }

    // Qt's own options still reach the toolkit: offscreen, the window runs without a display.
    void platformOffscreenStillWorks() {
        QTemporaryDir dir;
        const QString log = dir.filePath("s.log");
        QProcess demo;
        QProcessEnvironment env = NoDisplay();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(KXPZ_DEMO_PATH),
                   {"-platform", "offscreen", "--comm", "1=/dev/null", "--log", log});
        QVERIFY(demo.waitForStarted(5000));
        QTRY_VERIFY(QFileInfo(log).size() > 0);
        QVERIFY(!demo.waitForFinished(500)); // running, its window shown offscreen
        demo.kill();
        demo.waitForFinished(5000);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith(" Start kxpz-demo " KXPZ_VERSION "\n"));
    }

    // A log that cannot be opened or takes no line: the file and the reason, status 2, and no
    // window; a file already there is appended to.
    void logCannotBeWritten_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no such folder") << "/nonexistent/kxpz/s.log"
                                        << "No such file or directory";
        QTest::newRow("a folder") << "/tmp"
                                  << "Is a directory";
        QTest::newRow("a full disk") << "/dev/full"
                                     << "No space left on device";
    }
    void logCannotBeWritten() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        const Run r = RunToEnd(QStringLiteral(KXPZ_DEMO_PATH), {"--log", path}, NoDisplay());
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("kxpz-demo: cannot write the session log %1: %2\n")
                                    .arg(path, reason)
                                    .toLocal8Bit()),
                 r.err.constData());
        QCOMPARE(r.out, QByteArray());
    }

    void simHelp() {
        const Run r = RunToEnd(QStringLiteral(KXPZ_SIM_PATH), {"--help"});
        QCOMPARE(r.exitCode, 0);
        for (const char *option :
             {"--link PATH", "--bcc 1|2", "--card", "--eeprom-password", "--swipe-every SECONDS",
              "--swipe-phase MS", "--nak N", "--silent", "--corrupt-every K", "--split-ms MS",
              "--version", "--help", "SIGUSR1", "kill -USR1 PID"})
            QVERIFY2(r.out.contains(option), option);
        // one example each
        for (const char *name :
             {"link", "bcc", "card", "eeprom-password", "swipe-every", "swipe-phase", "nak",
              "silent", "corrupt-every", "split-ms", "version", "help"})
            QVERIFY2(r.out.contains(QByteArray("   kxpz-sim --") + name), name);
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
        QVERIFY(SignalChild(sim, signal));
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(link));
    }

    // SIGUSR1 swipes the card, with no terminal anywhere.
    void simSwipesOnSigusr1() {
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QProcess sim;
        sim.setStandardInputFile(QProcess::nullDevice());
        QVERIFY(!StartSim(sim, link, {"--card", "XY"}).isEmpty());
        const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        QCOMPARE(Exchange(fd, QByteArray()), QByteArray()); // nothing on its own
        QVERIFY(SignalChild(sim, SIGUSR1));
        QByteArray swiped;
        for (int i = 0; i < 50 && swiped.isEmpty(); ++i)
            swiped = Exchange(fd, QByteArray());
        QCOMPARE(swiped, QByteArray::fromHex("0241585903") + char(0x41 ^ 0x58 ^ 0x59 ^ 0x03));
        QCOMPARE(Exchange(fd, "\x06"), QByteArray()); // ACK ends it
        ::close(fd);
        QCOMPARE(sim.state(), QProcess::Running); // the signal did not end it
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
    }

    // scripts/demo: the options given win over the script's own, and the way to swipe that it
    // names fits its standard input: Enter on a terminal, SIGUSR1 otherwise.
    void demoScript_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<QString>("port");
        QTest::newRow("no terminal") << QStringList() << false << "Comm 1";
        QTest::newRow("terminal") << QStringList() << true << "Comm 1";
        QTest::newRow("Comm 1 mapped by the user")
            << QStringList{"--comm", "1=/dev/null"} << false << "Comm 2";
        QTest::newRow("Comm 1 and 2 mapped, = form")
            << QStringList{"--comm=1=/dev/null", "--comm", "2=/dev/zero"} << false << "Comm 3";
    }
    void demoScript() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, terminal);
        QFETCH(QString, port);
        QTemporaryDir dir;
        const QString log = dir.filePath("s.log");
        const QString link = dir.filePath("unit");
        PtyPair terminalLine;
        QProcess script;
        QProcessEnvironment env = NoDisplay();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("KXPZ_BIN"), QFileInfo(QStringLiteral(KXPZ_DEMO_PATH)).path());
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        if (terminal)
            script.setStandardInputFile(terminalLine.slavePath());
        else
            script.setStandardInputFile(QProcess::nullDevice());
        // Its own group, so that the window and the simulator end with it.
        script.setChildProcessModifier([] { ::setsid(); });
        script.start(QStringLiteral(KXPZ_SOURCE_DIR "/scripts/demo"),
                     QStringList{"-platform", "offscreen", "--log", log} + arguments +
                         QStringList{"--", "--link", link, "--card", "Q"});
        QVERIFY(script.waitForStarted(5000));
        const auto cleanup = qScopeGuard([&] {
            SignalChild(script, SIGTERM, true);
            script.waitForFinished(5000);
        });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += script.readAll()).contains("Simulated unit on"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 10000); // the window runs
        QTest::qWait(300);
        out += script.readAll();
        const QString said = QString::fromLocal8Bit(out);
        QVERIFY2(!said.contains("more than once"), qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("Simulated unit on %1: open \"%2\" in the window; ")
                                   .arg(link, port)),
                 qPrintable(said));
        QCOMPARE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"), true);
        if (terminal) {
            QVERIFY2(said.contains("press Enter here to swipe a card."), qPrintable(said));
            return;
        }
        QVERIFY2(!said.contains("Enter"), qPrintable(said));
        const QRegularExpressionMatch m =
            QRegularExpression("swipe a card with: kill -USR1 (\\d+)\\.").match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        // The pid named is the simulator's: the signal swipes the card. Never 0 or 1, which
        // would signal the test's group or init.
        const pid_t named = pid_t(m.captured(1).toLongLong());
        QVERIFY2(named > 1 && named != ::getpid(), qPrintable(said));
        QVERIFY(::kill(named, SIGUSR1) == 0);
        QTRY_VERIFY_WITH_TIMEOUT((out += script.readAll()).contains(" send 02 41 51 03 "), 5000);
    }

    // Whatever signal ends scripts/demo ends what it started: the window and the simulator are
    // gone with it, and its private link too.
    void demoScriptEndsWhatItStarted_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void demoScriptEndsWhatItStarted() {
        QFETCH(int, signal);
        QTemporaryDir dir;
        const QString log = dir.filePath("s.log");
        QProcess script;
        QProcessEnvironment env = NoDisplay();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("KXPZ_BIN"), QFileInfo(QStringLiteral(KXPZ_DEMO_PATH)).path());
        script.setProcessEnvironment(env);
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.setStandardInputFile(QProcess::nullDevice());
        script.setChildProcessModifier([] { ::setsid(); });
        script.start(QStringLiteral(KXPZ_SOURCE_DIR "/scripts/demo"),
                     {"-platform", "offscreen", "--log", log});
        QVERIFY(script.waitForStarted(5000));
        const pid_t group = pid_t(script.processId());
        // Only the script is signalled below; whatever is left of its group ends here.
        QVERIFY(group > 0);
        const auto cleanup = qScopeGuard([&] {
            ::kill(-group, SIGKILL);
            script.waitForFinished(5000);
        });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += script.readAll()).contains("Simulated unit on"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(log).size() > 0, 10000); // the window runs
        QList<pid_t> started;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(group));
        QVERIFY(children.open(QIODevice::ReadOnly));
        for (const QByteArray &word : children.readAll().simplified().split(' '))
            started << pid_t(word.toInt());
        QCOMPARE(started.size(), 2); // kxpz-sim and kxpz-demo
        const QString link = QString::fromLocal8Bit(out)
                                 .section(QStringLiteral("Simulated unit on "), 1)
                                 .section(u':', 0, 0);
        QVERIFY2(QFileInfo(link).isSymLink(), qPrintable(link));
        QVERIFY(script.state() == QProcess::Running && script.processId() > 0);
        ::kill(group, signal);
        QVERIFY(script.waitForFinished(5000));
        QCOMPARE(script.exitCode(), 128 + signal);
        QTRY_VERIFY_WITH_TIMEOUT(Gone(started[0]) && Gone(started[1]), 5000);
        QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
    }

    // kxpz-sim --link never removes or replaces what it did not make: a file, a FIFO, a link
    // that points elsewhere (dangling or not) stay, and it stops with status 1.
    void simKeepsWhatItDidNotMake_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << "file";
        QTest::newRow("a FIFO") << "fifo";
        QTest::newRow("a dangling link elsewhere") << "dangling";
        QTest::newRow("a link to a device") << "device";
    }
    void simKeepsWhatItDidNotMake() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath("unit");
        const QByteArray name = QFile::encodeName(path);
        if (kind == "file") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else {
            QVERIFY(QFile::link(kind == "dangling" ? dir.filePath("missing") : "/dev/null", path));
        }
        struct stat before {};
        QCOMPARE(::lstat(name.constData(), &before), 0);
        const Run r = RunToEnd(QStringLiteral(KXPZ_SIM_PATH), {"--link", path});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.err, "kxpz-sim: " + name + " already exists\n");
        struct stat after {};
        QCOMPARE(::lstat(name.constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }

    // A link left by a killed kxpz-sim (to a pseudo-terminal that is gone) is taken over; at
    // the end only the link this run made is removed, not one put there in its place.
    void simRemovesOnlyItsOwnLink() {
        QTemporaryDir dir;
        const QString link = dir.filePath("unit");
        QVERIFY(QFile::link("/dev/pts/999999", link));
        QProcess sim;
        const QString port = StartSim(sim, link);
        QVERIFY(port.startsWith("/dev/pts/"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), port);
        // Someone else's link to the same terminal takes the name meanwhile.
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(port, link));
        sim.terminate();
        QVERIFY(sim.waitForFinished(5000));
        QVERIFY(QFileInfo(link).isSymLink());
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
