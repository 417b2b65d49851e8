// kxpz-run --tap between a controller and a unit, as processes on pseudo-terminals: kxpz-run
// (or the test itself) as the controller on one end of a linked pair of terminals (socat), the
// tap on the other end and on the unit's line, kxpz-sim (or the test) as the unit. Every byte
// crosses unchanged both ways, and the tap's verdicts are those the exchange earned.

#include "ChildSignal.h"
#include "DescriptorWriter.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunProcess.h"
#include "SimProcess.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

const QByteArray ACK("\x06");

// Reads what fd has, waiting up to timeoutMs for the first byte and then until it has been
// quiet for quietMs, or until want bytes came.
QByteArray ReadFd(int fd, int timeoutMs, int quietMs = 100, qsizetype want = -1) {
    QByteArray got;
    int wait = timeoutMs;
    while (want < 0 || got.size() < want) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait) <= 0)
            break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
        wait = quietMs;
    }
    return got;
}

// Two pseudo-terminals linked by socat: what is written to one end is read at the other, as
// over a null-modem cable. The controller takes end a, the tap end b.
struct LinkedPair {
    QTemporaryDir dir;
    QProcess socat;
    QString a, b;
    int fd = -1; // end a, opened by the test when it plays the controller
    bool start() {
        a = dir.filePath(QStringLiteral("controller"));
        b = dir.filePath(QStringLiteral("tap"));
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                              QStringLiteral("pty,raw,echo=0,link=") + b});
        if (!socat.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            if (QFileInfo::exists(a) && QFileInfo::exists(b))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    bool open() {
        fd = ::open(QFile::encodeName(a).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        KeepFromChildren(fd);
        termios tio{};
        ::tcgetattr(fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
        return true;
    }
    ~LinkedPair() {
        if (fd >= 0)
            ::close(fd);
        socat.terminate();
        socat.waitForFinished(5000);
    }
};

// The tap as its own process, its jsonl output in a file (read once it has ended).
struct TapProcess {
    bool text = false; // the text output, not jsonl
    QTemporaryDir dir;
    QProcess process;
    QList<QJsonObject> events;
    int exitCode = -1;
    bool start(const QStringList &arguments) {
        process.setStandardOutputFile(dir.filePath(QStringLiteral("tap.jsonl")));
        const QStringList format =
            text ? QStringList{} : QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")};
        process.start(RunPath(), format + arguments);
        if (!process.waitForStarted(5000))
            return false;
        // Forwarding from the moment it says so.
        for (int i = 0; i < 500; ++i) {
            if (output().contains(text ? "Tap : " : "\"event\":\"tap\""))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(10);
        }
        return false;
    }
    QByteArray output() const {
        QFile file(dir.filePath(QStringLiteral("tap.jsonl")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool finish(int timeoutMs = 20000) {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(2000);
            return false;
        }
        exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        for (const QByteArray &line : output().split('\n'))
            if (!line.isEmpty() && !text)
                events << QJsonDocument::fromJson(line).object();
        return true;
    }
    QList<QJsonObject> of(const char *event) const {
        QList<QJsonObject> all;
        for (const QJsonObject &o : events)
            if (o.value(QStringLiteral("event")).toString() == QLatin1String(event))
                all << o;
        return all;
    }
    // Every byte shown as traffic from one side, joined.
    QByteArray shown(const char *from) const {
        QByteArray bytes;
        for (const QJsonObject &o : of("traffic"))
            if (o.value(QStringLiteral("from")).toString() == QLatin1String(from))
                bytes += QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
        return bytes;
    }
    QStringList rules() const {
        QStringList all;
        for (const QJsonObject &o : of("violation"))
            all << o.value(QStringLiteral("by")).toString() + u' ' +
                       o.value(QStringLiteral("rule")).toString();
        return all;
    }
    QStringList frames() const {
        QStringList all;
        for (const QJsonObject &o : of("frame")) {
            QStringList lines;
            for (const QJsonValue &line : o.value(QStringLiteral("lines")).toArray())
                lines << line.toString();
            all << QStringLiteral("%1 %2 [%3] %4")
                       .arg(o.value(QStringLiteral("from")).toString(),
                            o.value(QStringLiteral("code")).toString(), lines.join(u'|'),
                            o.value(QStringLiteral("checkOk")).toBool() ? QStringLiteral("ok")
                                                                        : QStringLiteral("bad"));
        }
        return all;
    }
    // Each exchange's kind and the answer it got ("command A", "data ACK").
    QStringList answers() const {
        QStringList all;
        for (const QJsonObject &o : of("exchange"))
            all << o.value(QStringLiteral("kind")).toString() + u' ' +
                       o.value(QStringLiteral("answer")).toString();
        return all;
    }
};

// The tap between a controller on a linked pair and a unit on a pseudo-terminal that the test
// plays, started with the steps given.
struct TapBetween {
    LinkedPair pair;
    PtyPair unit;
    TapProcess tap;
    bool start(const QStringList &steps) {
        if (!pair.start() || !unit.ok())
            return false;
        KeepFromChildren(unit.master());
        return tap.start(QStringList{"--tap", pair.b, "--port", unit.slavePath()} + steps) &&
               pair.open();
    }
};

} // namespace

class TestTap : public QObject {
    Q_OBJECT
private slots:
    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("a command step")
            << QStringList{"--tap", "/dev/null", "--port", "/dev/null", "listen 1s", "Read"}
            << QByteArray("step argument 2 (\"Read\"): the tap takes only listen TIME and pause "
                          "TIME steps");
        QTest::newRow("listen for frames")
            << QStringList{"--tap", "/dev/null", "--port", "/dev/null", "listen 2 frames"}
            << QByteArray("the tap takes only listen TIME and pause TIME steps");
        QTest::newRow("no unit port") << QStringList{"--tap", "/dev/null", "listen 1s"}
                                      << QByteArray("--port DEVICE is missing");
        QTest::newRow("one listening port")
            << QStringList{"--listen-controller", "/dev/null", "listen 1s"}
            << QByteArray("the passive tap needs both --listen-controller DEVICE and "
                          "--listen-unit DEVICE");
        QTest::newRow("passive with --port")
            << QStringList{"--listen-controller", "/dev/null", "--listen-unit",
                           "/dev/null",           "--port",    "/dev/null"}
            << QByteArray("take no --port, --units or --tap");
        QTest::newRow("two units")
            << QStringList{"--tap", "/dev/null", "--port", "/dev/null", "--port", "/dev/zero"}
            << QByteArray("--tap watches one unit: one --port, no --units");
        QTest::newRow("a JUnit report")
            << QStringList{"--tap", "/dev/null", "--port", "/dev/null", "--junit", "r.xml"}
            << QByteArray("--junit is for a run of commands; the tap takes none");
        QTest::newRow("malformed URL")
            << QStringList{"--tap", "tcp://nowhere", "--port", "/dev/null"}
            << QByteArray("tcp://nowhere");
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, reason);
        const RunResult r = RunKxpz(arguments);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(reason), r.err.constData());
        QVERIFY(r.out.isEmpty()); // nothing opened
    }

    // kxpz-run as the controller, kxpz-sim as the unit: the controller's expectations hold
    // through the tap, the unit hears exactly what was sent, both directions are decoded, and
    // a swiped card's ACK is timed.
    void cleanExchange_data() {
        QTest::addColumn<QString>("bcc");
        QTest::addColumn<bool>("overTcp"); // the unit behind tcp://, as kxpz-sim --tcp offers it
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("one-byte block check")
            << "1" << false << QByteArray::fromHex("02310332 023A31323303 09 06");
        QTest::newRow("two hex digits and CR")
            << "2" << false << QByteArray::fromHex("0231033332 0D 023A31323303 30390D 06");
        QTest::newRow("the unit over tcp://")
            << "1" << true << QByteArray::fromHex("02310332 023A31323303 09 06");
    }
    void cleanExchange() {
        QFETCH(QString, bcc);
        QFETCH(bool, overTcp);
        QFETCH(QByteArray, sent);
        LinkedPair pair;
        QVERIFY2(pair.start(), "socat is needed (scripts/test installs it)");
        SimProcess sim;
        QVERIFY(sim.start(overTcp ? QStringList{"--bcc", bcc, "--tcp", "0"}
                                  : QStringList{"--bcc", bcc}));
        const QString unit =
            overTcp ? QStringLiteral("tcp://127.0.0.1:%1").arg(sim.tcpPort) : sim.device;
        QVERIFY(!overTcp || sim.tcpPort != 0);
        TapProcess tap;
        QVERIFY(tap.start({"--tap", pair.b, "--port", unit, "--bcc", bcc, "listen 4s"}));
        QProcess controller;
        controller.start(RunPath(),
                         {"--port", pair.a, "--bcc", bcc, "Read", "expect A",
                          "Communication Check: 123", "expect ACK", "listen 1 frames 5s"});
        QByteArray said;
        QVERIFY(WaitForOutput(controller, said, "Step 5"));
        QVERIFY(sim.swipe());
        QVERIFY(controller.waitForFinished(10000));
        said += controller.readAllStandardOutput();
        QVERIFY2(controller.exitCode() == 0, said.constData());
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 0);
        QCOMPARE(sim.heard(200), sent);
        QCOMPARE(tap.shown("controller"), sent);
        QCOMPARE(tap.frames(),
                 (QStringList{"controller 1 [] ok", "unit A [Card first|Card second|Card third] ok",
                              "controller : [123] ok",
                              "unit A [Card first|Card second|Card third] ok"}));
        QVERIFY(tap.rules().isEmpty());
        QCOMPARE(tap.answers(), (QStringList{"command A", "command ACK", "data ACK"}));
        // The controller answers a data frame after the quiet time that ends its reception.
        const qint64 took = tap.of("exchange").last().value(QStringLiteral("ms")).toInteger();
        QVERIFY2(took >= 70 && took < 1000, QByteArray::number(took).constData());
        QCOMPARE(tap.of("summary").value(0).value(QStringLiteral("violations")).toInt(), 0);
    }

    // The test on both ends: random bytes, every value, in bursts both ways at once, arrive
    // unchanged and in order, and the tap shows each direction's bytes as they went.
    void randomBytesUnchanged() {
        TapBetween rig;
        QVERIFY(rig.start({"listen 4s"}));
        LinkedPair &pair = rig.pair;
        PtyPair &unit = rig.unit;
        TapProcess &tap = rig.tap;
        QRandomGenerator random(26);
        QByteArray toUnit, toController;
        for (int i = 0; i < 256; ++i)
            toUnit += char(i);
        for (int i = 0; i < 12000; ++i) {
            toUnit += char(random.bounded(256));
            toController += char(random.bounded(256));
        }
        QByteArray atUnit, atController;
        for (qsizetype at = 0; at < toUnit.size(); at += 1000) {
            WriteAll(pair.fd, toUnit.mid(at, 1000));
            unit.write(toController.mid(at, 1000));
            atUnit += unit.read(0, 0);
            atController += ReadFd(pair.fd, 0, 0);
        }
        atUnit += unit.read(2000, 200);
        atController += ReadFd(pair.fd, 2000, 200);
        QCOMPARE(atUnit.size(), toUnit.size());
        QVERIFY(atUnit == toUnit);
        QCOMPARE(atController.size(), toController.size());
        QVERIFY(atController == toController);
        QVERIFY(tap.finish());
        QVERIFY2(tap.exitCode == 0 || tap.exitCode == 1, QByteArray::number(tap.exitCode));
        QVERIFY(tap.shown("controller") == toUnit);
        QVERIFY(tap.shown("unit") == toController);
    }

    // Random bytes both ways, a megabyte each, break the rules thousands of times: every byte
    // still crosses unchanged (the same digest at both ends and in the traffic shown), every
    // violation is counted by its rule, and the end lists each rule's first ones and then
    // "and N more".
    void floodOfViolations() {
        TapBetween rig;
        QVERIFY(rig.start({}));
        LinkedPair &pair = rig.pair;
        PtyPair &unit = rig.unit;
        TapProcess &tap = rig.tap;
        QRandomGenerator random(8);
        QCryptographicHash toUnit(QCryptographicHash::Sha256),
            toController(QCryptographicHash::Sha256), atUnit(QCryptographicHash::Sha256),
            atController(QCryptographicHash::Sha256);
        qint64 sent = 0, gotUnit = 0, gotController = 0;
        const auto take = [&](int waitMs) {
            const QByteArray u = unit.read(waitMs, waitMs ? 200 : 0);
            const QByteArray c = ReadFd(pair.fd, waitMs, waitMs ? 200 : 0);
            atUnit.addData(u);
            atController.addData(c);
            gotUnit += u.size();
            gotController += c.size();
        };
        for (int i = 0; i < 1000; ++i) {
            QByteArray a(1000, Qt::Uninitialized), b(1000, Qt::Uninitialized);
            for (qsizetype k = 0; k < a.size(); ++k) {
                a[k] = char(random.bounded(256));
                b[k] = char(random.bounded(256));
            }
            toUnit.addData(a);
            toController.addData(b);
            sent += a.size();
            QCOMPARE(WriteAll(pair.fd, a), a.size());
            QVERIFY(unit.write(b));
            take(0);
        }
        // Until everything came, however far a loaded machine left the tap behind.
        QElapsedTimer waited;
        waited.start();
        while ((gotUnit < sent || gotController < sent) && waited.elapsed() < 20000)
            take(200);
        QCOMPARE(gotUnit, sent);
        QCOMPARE(gotController, sent);
        QCOMPARE(atUnit.result().toHex(), toUnit.result().toHex());
        QCOMPARE(atController.result().toHex(), toController.result().toHex());
        QVERIFY(tap.process.state() == QProcess::Running);
        ::kill(pid_t(tap.process.processId()), SIGTERM);
        QVERIFY(tap.finish(60000));
        QCOMPARE(tap.exitCode, 128 + SIGTERM);
        QCOMPARE(
            QCryptographicHash::hash(tap.shown("controller"), QCryptographicHash::Sha256).toHex(),
            toUnit.result().toHex());
        QCOMPARE(QCryptographicHash::hash(tap.shown("unit"), QCryptographicHash::Sha256).toHex(),
                 toController.result().toHex());
        const QJsonObject summary = tap.of("summary").value(0);
        const QJsonObject byRule = summary.value(QStringLiteral("byRule")).toObject();
        qint64 total = 0, overKept = 0;
        for (auto it = byRule.begin(); it != byRule.end(); ++it) {
            const qint64 count = it.value().toInteger();
            total += count;
            QStringList failed;
            for (const QJsonObject &o : tap.of("failed"))
                if (o.value(QStringLiteral("rule")).toString() == it.key())
                    failed << o.value(QStringLiteral("text")).toString();
            if (count <= 100) {
                QCOMPARE(failed.size(), count);
                continue;
            }
            ++overKept;
            QCOMPARE(failed.size(), 101);
            QCOMPARE(failed.last(), QStringLiteral("Failed : and %1 more %2 violations")
                                        .arg(count - 100)
                                        .arg(it.key()));
        }
        QVERIFY2(overKept > 0, "no rule was broken more than 100 times: the bound is untried");
        QCOMPARE(total, summary.value(QStringLiteral("violations")).toInteger());
        QCOMPARE(total, qint64(tap.of("violation").size()));
    }

    // A unit side that takes nothing while the controller sends without pause: what waits
    // for it is bounded, and the run ends with that side named, status 3.
    void stuckSideEndsTheRun() {
        TapBetween rig; // the unit is never read
        QVERIFY(rig.start({"listen 20s"}));
        LinkedPair &pair = rig.pair;
        PtyPair &unit = rig.unit;
        TapProcess &tap = rig.tap;
        const QByteArray block(64 * 1024, 'x');
        QElapsedTimer clock;
        clock.start();
        // The tap takes what the controller sends until it ends; then the writes block.
        while (!tap.process.waitForFinished(1) && clock.elapsed() < 15000) {
            const ssize_t n = ::write(pair.fd, block.constData(), size_t(block.size()));
            if (n <= 0)
                QThread::msleep(5);
        }
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 3);
        const QList<QJsonObject> errors = tap.of("error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0]
                     .value(QStringLiteral("text"))
                     .toString()
                     .contains(unit.slavePath() +
                               QStringLiteral(" takes the bytes slower than they come")),
                 qPrintable(errors[0].value(QStringLiteral("text")).toString()));
        QCOMPARE(errors[0].value(QStringLiteral("side")).toString(), QStringLiteral("unit"));
        QCOMPARE(tap.of("summary").value(0).value(QStringLiteral("exit")).toInt(), 3);
    }

    // The unit spoils the block check of its answer: the tap says so, and the run fails.
    void corruptedAnswer() {
        LinkedPair pair;
        QVERIFY(pair.start());
        SimProcess sim;
        QVERIFY(sim.start({"--corrupt-every", "1"}));
        TapProcess tap;
        QVERIFY(tap.start({"--tap", pair.b, "--port", sim.device, "listen 3s"}));
        const RunResult controller = RunKxpz({"--port", pair.a, "Read"});
        QCOMPARE(controller.exitCode, 0); // the window does not check an answer's block check
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 1);
        QCOMPARE(tap.rules(), QStringList{"unit block-check"});
        QCOMPARE(tap.frames().value(1),
                 QStringLiteral("unit A [Card first|Card second|Card third] bad"));
        const QList<QJsonObject> failed = tap.of("failed");
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].value(QStringLiteral("text")).toString(),
                 QStringLiteral("Failed : the unit's frame \"A\" has a wrong block check"));
        QCOMPARE(tap.of("summary").value(0).value(QStringLiteral("exit")).toInt(), 1);
    }

    // The unit NAKs the first two sends; kxpz-run sends the frame again each time, within the
    // rules: a clean run, one command of three sends.
    void nakAnsweredByResend() {
        LinkedPair pair;
        QVERIFY(pair.start());
        SimProcess sim;
        QVERIFY(sim.start({"--nak", "2"}));
        TapProcess tap;
        QVERIFY(tap.start({"--tap", pair.b, "--port", sim.device, "listen 3s"}));
        QCOMPARE(RunKxpz({"--port", pair.a, "Read", "expect A"}).exitCode, 0);
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 0);
        QCOMPARE(sim.heard(200), QByteArray::fromHex("02310332").repeated(3));
        const QList<QJsonObject> exchanges = tap.of("exchange");
        QCOMPARE(exchanges.size(), 1);
        QVERIFY2(exchanges[0].value(QStringLiteral("text")).toString().endsWith(" (3 sends)"),
                 qPrintable(exchanges[0].value(QStringLiteral("text")).toString()));
    }

    // A controller scripted here: the unit's swiped card is answered with ACK at once, after
    // 1.5 s, or never. Without an answer in time the violation comes when the answer time has
    // passed, not when the run ends.
    void controllerAnswer_data() {
        QTest::addColumn<int>("delayMs"); // -1: no answer
        QTest::addColumn<QStringList>("rules");
        QTest::addColumn<int>("exit");
        QTest::newRow("ACK at once") << 0 << QStringList{} << 0;
        QTest::newRow("late ACK") << 1500 << QStringList{"controller unanswered"} << 1;
        QTest::newRow("missing ACK") << -1 << QStringList{"controller unanswered"} << 1;
    }
    void controllerAnswer() {
        QFETCH(int, delayMs);
        QFETCH(QStringList, rules);
        QFETCH(int, exit);
        LinkedPair pair;
        QVERIFY(pair.start());
        SimProcess sim;
        QVERIFY(sim.start());
        TapProcess tap;
        QVERIFY(tap.start({"--tap", pair.b, "--port", sim.device, "listen 3500ms"}));
        QVERIFY(pair.open());
        QVERIFY(sim.swipe());
        const QByteArray card = reference::frame("ACard first\x1f"
                                                 "Card second\x1f"
                                                 "Card third");
        QCOMPARE(ReadFd(pair.fd, 3000, 100, card.size()), card);
        if (delayMs >= 0) {
            QThread::msleep(ulong(delayMs));
            WriteAll(pair.fd, ACK);
        }
        QVERIFY(tap.finish());
        QCOMPARE(tap.rules(), rules);
        QCOMPARE(tap.exitCode, exit);
        if (!rules.isEmpty()) {
            const auto at = [](const QJsonObject &o) {
                return QDateTime::fromString(o.value(QStringLiteral("time")).toString(),
                                             Qt::ISODateWithMs);
            };
            const qint64 after =
                at(tap.of("frame").value(0)).msecsTo(at(tap.of("violation").value(0)));
            QVERIFY2(after >= 999 && after < 2500, QByteArray::number(after));
        }
        if (delayMs >= 0) {
            QCOMPARE(sim.heard(200), ACK); // forwarded, late or not
            const qint64 took =
                tap.of("exchange").value(0).value(QStringLiteral("ms")).toInteger(-1);
            QVERIFY2(took >= delayMs && took < delayMs + 700, QByteArray::number(took));
        }
    }

    // The unit answers a command and sends a data frame 10 ms after the answer, within the
    // quiet time that ends the controller's reception: the answer is the first whole frame, the
    // frame behind it a data frame, and the controller's ACK within its time answers it.
    void dataFrameAfterTheAnswer() {
        TapBetween rig;
        QVERIFY(rig.start({"listen 2500ms"}));
        LinkedPair &pair = rig.pair;
        PtyPair &unit = rig.unit;
        TapProcess &tap = rig.tap;
        const QByteArray read = reference::frame("1"), answer = reference::frame("AFirst"),
                         card = reference::frame("ACard");
        WriteAll(pair.fd, read);
        QCOMPARE(unit.read(2000, 20), read);
        QThread::msleep(30);
        unit.write(answer);
        QThread::msleep(10);
        unit.write(card);
        QCOMPARE(ReadFd(pair.fd, 2000, 100, answer.size() + card.size()), answer + card);
        WriteAll(pair.fd, ACK);
        QCOMPARE(unit.read(2000, 20), ACK);
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 0);
        QVERIFY(tap.rules().isEmpty());
        QCOMPARE(tap.frames(),
                 (QStringList{"controller 1 [] ok", "unit A [First] ok", "unit A [Card] ok"}));
        QCOMPARE(tap.answers(), (QStringList{"command A", "data ACK"}));
        QCOMPARE(tap.of("summary").value(0).value(QStringLiteral("dataFrames")).toInt(), 1);
    }

    // An answer whose first bytes come within the answer time and the rest after it is the
    // command's answer, timed from its first byte, as the window takes a reception under way.
    void answerUnderWayAtTheDeadline() {
        TapBetween rig;
        QVERIFY(rig.start({"listen 3s"}));
        LinkedPair &pair = rig.pair;
        PtyPair &unit = rig.unit;
        TapProcess &tap = rig.tap;
        const QByteArray read = reference::frame("1"), answer = reference::frame("AFirst");
        WriteAll(pair.fd, read);
        QCOMPARE(unit.read(2000, 20), read);
        QThread::msleep(700);
        unit.write(answer.left(3));
        QThread::msleep(600);
        unit.write(answer.mid(3));
        QCOMPARE(ReadFd(pair.fd, 2000, 100, answer.size()), answer);
        QVERIFY(tap.finish());
        QCOMPARE(tap.rules(), QStringList{});
        QCOMPARE(tap.exitCode, 0);
        const QList<QJsonObject> exchanges = tap.of("exchange");
        QCOMPARE(exchanges.size(), 1);
        QCOMPARE(exchanges[0].value(QStringLiteral("answer")).toString(), QStringLiteral("A"));
        const qint64 took = exchanges[0].value(QStringLiteral("ms")).toInteger(-1);
        QVERIFY2(took >= 650 && took < 1000, QByteArray::number(took));
    }

    // Without steps the tap runs until it is interrupted; the signal ends it by its end path:
    // the exchanges are decided, both ports closed, the Summary written, status 128+N.
    void interruptedWithoutSteps() {
        LinkedPair pair;
        QVERIFY(pair.start());
        SimProcess sim;
        QVERIFY(sim.start());
        TapProcess tap;
        QVERIFY(tap.start({"--tap", pair.b, "--port", sim.device}));
        QCOMPARE(RunKxpz({"--port", pair.a, "Read", "expect A"}).exitCode, 0);
        QVERIFY(pair.open());
        QVERIFY(sim.swipe()); // left unanswered: decided at the end, inside its answer time
        QVERIFY(!ReadFd(pair.fd, 3000, 100).isEmpty());
        QVERIFY(SignalChild(tap.process, SIGTERM));
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 128 + SIGTERM);
        QCOMPARE(tap.of("interrupted").size(), 1);
        QCOMPARE(tap.of("close").size(), 2);
        QVERIFY(tap.rules().isEmpty());
        QStringList answers;
        for (const QJsonObject &o : tap.of("exchange"))
            answers << o.value(QStringLiteral("answer")).toString();
        QCOMPARE(answers, (QStringList{"A", "unfinished"}));
        const QJsonObject summary = tap.of("summary").value(0);
        QCOMPARE(summary.value(QStringLiteral("exit")).toInt(), 128 + SIGTERM);
        QCOMPARE(summary.value(QStringLiteral("commands")).toInt(), 1);
        QVERIFY(tap.events.last() == summary); // the last line
    }

    // The text output: each direction as the monitor shows it and the decoded frames, every
    // line with its time stamp.
    void textOutput() {
        PtyPair controllerLeg, unitLeg;
        QVERIFY(controllerLeg.ok() && unitLeg.ok());
        KeepFromChildren(controllerLeg.master());
        KeepFromChildren(unitLeg.master());
        TapProcess tap;
        tap.text = true;
        QVERIFY(tap.start({"--listen-controller", controllerLeg.slavePath(), "--listen-unit",
                           unitLeg.slavePath(), "listen 1500ms"}));
        controllerLeg.write(reference::frame("1"));
        QThread::msleep(100);
        unitLeg.write(reference::spoiled("AFirst\x1f"
                                         "Second"));
        QVERIFY(tap.finish());
        QCOMPARE(tap.exitCode, 1);
        static const QRegularExpression stamp(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d "));
        QStringList texts;
        for (const QByteArray &line : tap.output().split('\n')) {
            if (line.isEmpty())
                continue;
            const QString text = QString::fromLatin1(line);
            QVERIFY2(stamp.match(text).hasMatch(), line.constData());
            texts << text.mid(text.indexOf(u' ') + 1);
        }
        // The version, the answer time and the Summary's duration vary; the rest is exact.
        QVERIFY2(!texts.isEmpty() && texts.first().startsWith(QStringLiteral("Start kxpz-run ")),
                 qPrintable(texts.value(0)));
        texts.removeFirst();
        QCOMPARE(texts.size(), 14);
        QVERIFY2(texts[9].startsWith(QStringLiteral(
                     "Exchange : command \"1\" answered frame \"A\" by the unit in ")),
                 qPrintable(texts[9]));
        QVERIFY2(texts[13].startsWith(QStringLiteral("Summary : tapped 1.")) &&
                     texts[13].endsWith(QStringLiteral(
                         " s, 4 bytes and 1 frames from the controller, 16 bytes and 1 frames "
                         "from the unit, 1 commands and 0 data frames judged, 1 violations "
                         "(block-check 1), exit status 1")),
                 qPrintable(texts[13]));
        texts[9] = texts[13] = QString();
        const QString controllerPort = controllerLeg.slavePath(), unitPort = unitLeg.slavePath();
        QCOMPARE(texts, (QStringList{
                            "The controller's port : Open " + controllerPort + " 9600,e,7,1",
                            "The unit's port : Open " + unitPort + " 9600,e,7,1",
                            "Tap : listening to both directions, sending nothing",
                            "Step 1 (argument 1) : listen 1500ms", "SD:02 31 03 32",
                            "Frame : from the controller, code 1, block check right",
                            "RD:02 41 46 69 72 73 74 1F 53 65 63 6F 6E 64 03 " +
                                QString::fromLatin1(reference::spoiled("AFirst\x1f"
                                                                       "Second")
                                                        .right(1)
                                                        .toHex()
                                                        .toUpper()),
                            "Frame : from the unit, code A \"First\" \"Second\", block check "
                            "WRONG",
                            "Violation : the unit's frame \"A\" has a wrong block check", QString(),
                            "The controller's port : Close " + controllerPort,
                            "The unit's port : Close " + unitPort,
                            "Failed : the unit's frame \"A\" has a wrong block check", QString()}));
    }

    // A whole frame of 40,004 bytes from the unit: over the limit, said so, and the rest of it
    // is not read as another frame; a frame after it is decoded as usual.
    void frameOverTheLimit() {
        PtyPair controllerLeg, unitLeg;
        QVERIFY(controllerLeg.ok() && unitLeg.ok());
        KeepFromChildren(controllerLeg.master());
        KeepFromChildren(unitLeg.master());
        TapProcess tap;
        QVERIFY(tap.start({"--listen-controller", controllerLeg.slavePath(), "--listen-unit",
                           unitLeg.slavePath(), "listen 2s"}));
        const QByteArray whole =
            reference::frame("A" + QByteArray(35000, 'x') + '\x02' + QByteArray(4999, 'y'));
        QCOMPARE(whole.size(), 40004);
        const QByteArray card = reference::frame("ACard");
        QVERIFY(unitLeg.write(whole + card));
        QVERIFY(tap.finish());
        QVERIFY(tap.shown("unit") == whole + card);
        QCOMPARE(tap.frames(),
                 (QStringList{"unit A [" + QString(32765, u'x') + "] bad", "unit A [Card] ok"}));
        QCOMPARE(tap.of("frame").value(0).value(QStringLiteral("overLimit")).toBool(), true);
        const QList<QJsonObject> violations = tap.of("violation");
        QVERIFY(!violations.isEmpty());
        QCOMPARE(violations[0].value(QStringLiteral("text")).toString(),
                 QStringLiteral("Violation : the unit's frame \"A\" is over the limit: longer "
                                "than 32767 bytes, the most the codec checks"));
        QCOMPARE(tap.exitCode, 1);
    }

    // The passive tap reads one direction on each port and writes nothing to either.
    void passive() {
        PtyPair controllerLeg, unitLeg;
        QVERIFY(controllerLeg.ok() && unitLeg.ok());
        KeepFromChildren(controllerLeg.master());
        KeepFromChildren(unitLeg.master());
        TapProcess tap;
        QVERIFY(tap.start({"--listen-controller", controllerLeg.slavePath(), "--listen-unit",
                           unitLeg.slavePath(), "listen 2s"}));
        controllerLeg.write(reference::frame("1"));
        QThread::msleep(60);
        unitLeg.write(reference::frame("AX"));
        QThread::msleep(60);
        unitLeg.write(reference::spoiled("AY"));
        QVERIFY(tap.finish());
        QCOMPARE(controllerLeg.read(0), QByteArray());
        QCOMPARE(unitLeg.read(0), QByteArray());
        QCOMPARE(tap.frames(),
                 (QStringList{"controller 1 [] ok", "unit A [X] ok", "unit A [Y] bad"}));
        QCOMPARE(tap.rules(), (QStringList{"unit block-check", "controller unanswered"}));
        QCOMPARE(tap.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestTap)
#include "tst_tap.moc"
