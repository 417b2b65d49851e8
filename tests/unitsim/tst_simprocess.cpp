// kxpz-sim as its own process: what a client of --tcp gets when it connects, and the periodic
// swipes' phase. The bench of many units leans on both.

#include "ChildSignal.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The Read command and the answer of a unit whose card holds "123".
const QByteArray kRead = QByteArray::fromHex("02310332");
const QByteArray kReadAnswer = QByteArray::fromHex("02413132330372");

class Sim {
public:
    explicit Sim(const QStringList &arguments) {
        process.setProgram(QStringLiteral(KXPZ_SIM_PATH));
        process.setArguments(QStringList{"--card", "123"} + arguments);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        started.start();
    }
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            SignalChild(process, SIGCONT);
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(2000);
        }
    }
    // Waits until the log holds a line matching pattern; its first capture, or "" if none.
    QString waitFor(const QString &pattern, int timeoutMs = 5000) {
        const QRegularExpression re(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            log += process.readAllStandardOutput();
            const QRegularExpressionMatch m = re.match(QString::fromLatin1(log));
            if (m.hasMatch())
                return m.captured(1).isNull() ? QStringLiteral("!") : m.captured(1);
            if (clock.elapsed() > timeoutMs || process.state() == QProcess::NotRunning)
                return QString();
            process.waitForReadyRead(50);
        }
    }
    quint16 tcpPort() {
        return quint16(waitFor(QStringLiteral("tcp 127\\.0\\.0\\.1:(\\d+)")).toUInt());
    }
    bool signal(int number) { return SignalChild(process, number); }

    QProcess process;
    QElapsedTimer started;
    QByteArray log;
};

// A plain socket, so that a test can half-close it.
class Client {
public:
    explicit Client(quint16 port) : fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd); }
    bool ok() const { return connected; }
    void halfClose() { ::shutdown(fd, SHUT_WR); }
    bool write(const QByteArray &b) {
        return ::write(fd, b.constData(), size_t(b.size())) == b.size();
    }
    // Reads until quietMs pass without a byte, or timeoutMs before the first; stops at the end
    // of the stream and says so.
    QByteArray read(int timeoutMs, int quietMs = 150) {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        while (out.isEmpty() ? clock.elapsed() < timeoutMs : clock.elapsed() - last < quietMs) {
            pollfd p{fd, POLLIN, 20};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[512];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) {
                closedByPeer = true;
                break;
            }
            out.append(buf, n);
            last = clock.elapsed();
        }
        return out;
    }
    bool closedByPeer = false;

private:
    int fd;
    bool connected = false;
};

} // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    // A swipe that went out while no client was connected is not handed to the next client:
    // it gets the line from the moment it connected, and the line works.
    void tcpClientGetsNothingFromBefore() {
        Sim sim({"--tcp", "0"});
        const quint16 port = sim.tcpPort();
        QVERIFY2(port > 0, sim.log.constData());
        QVERIFY(sim.signal(SIGUSR1));
        QVERIFY(!sim.waitFor(QStringLiteral("(send 02 41 31 32 33 03 72)  card data, send 1"))
                     .isEmpty());
        Client client(port);
        QVERIFY(client.ok());
        QVERIFY(!sim.waitFor(QStringLiteral("(tcp client [^ ]+ connected)")).isEmpty());
        QCOMPARE(client.read(600), QByteArray());
        // Once the swipe has given up, the line answers as usual.
        QVERIFY(!sim.waitFor(QStringLiteral("note (swipe given up: no answer)"), 4000).isEmpty());
        QVERIFY(client.write(kRead));
        QCOMPARE(client.read(2000), kReadAnswer);
    }

    // A client that has only shut its sending side down is on its way out: the next one is
    // served, not turned away, even when both reach the simulator at once.
    void tcpHalfClosedClientMakesRoom() {
        Sim sim({"--tcp", "0"});
        const quint16 port = sim.tcpPort();
        QVERIFY2(port > 0, sim.log.constData());
        for (int round = 0; round < 3; ++round) {
            Client first(port);
            QVERIFY(first.ok());
            QVERIFY(!sim.waitFor(QStringLiteral("(tcp client [^ ]+ connected)")).isEmpty());
            sim.log.clear();
            // Stopped, the simulator finds the goodbye and the new client waiting together.
            QVERIFY(sim.signal(SIGSTOP));
            first.halfClose();
            Client next(port);
            QVERIFY(next.ok());
            QVERIFY(sim.signal(SIGCONT));
            QVERIFY(next.write(kRead));
            QCOMPARE(next.read(2000), kReadAnswer);
            QVERIFY2(!sim.log.contains("turned away"), sim.log.constData());
        }
    }

    // The first periodic swipe comes at the phase asked for, not a whole period after the
    // start; the next one a period later.
    void swipePhase() {
        Sim sim({"--tcp", "0", "--swipe-every", "4", "--swipe-phase", "1200"});
        const quint16 port = sim.tcpPort();
        QVERIFY2(port > 0, sim.log.constData());
        Client client(port);
        QVERIFY(client.ok());
        QVERIFY(!sim.waitFor(QStringLiteral("(tcp client [^ ]+ connected)")).isEmpty());
        QCOMPARE(client.read(3500, 100), kReadAnswer);
        const qint64 firstAt = sim.started.elapsed();
        QVERIFY2(firstAt >= 900 && firstAt < 3500, qPrintable(QString::number(firstAt)));
        client.write("\x06");
        QCOMPARE(client.read(6000, 100), kReadAnswer);
        const qint64 secondAt = sim.started.elapsed();
        QVERIFY2(secondAt - firstAt >= 3000 && secondAt - firstAt < 5500,
                 qPrintable(QString::number(secondAt - firstAt)));
    }

    // A phase of 0 swipes at once, not at a random point of the period (here 10 minutes).
    void swipePhaseZeroSwipesAtOnce() {
        Sim sim({"--tcp", "0", "--swipe-every", "600", "--swipe-phase", "0"});
        QVERIFY(!sim.waitFor(QStringLiteral("(send 02 41 31 32 33 03 72)  card data, send 1"), 5000)
                     .isEmpty());
        const qint64 at = sim.started.elapsed();
        QVERIFY2(at < 5000, qPrintable(QString::number(at)));
    }

    void badPhase_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("without swipe-every")
            << QStringList{"--swipe-phase", "10"} << "--swipe-phase needs --swipe-every";
        QTest::newRow("a whole period")
            << QStringList{"--swipe-every", "0.2", "--swipe-phase", "200"}
            << "bad value for --swipe-phase: \"200\"";
        QTest::newRow("negative") << QStringList{"--swipe-every", "1", "--swipe-phase", "-1"}
                                  << "bad value for --swipe-phase: \"-1\"";
    }
    void badPhase() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        QProcess p;
        p.start(QStringLiteral(KXPZ_SIM_PATH), arguments);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 2);
        QCOMPARE(p.readAllStandardOutput(), QByteArray());
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.startsWith("kxpz-sim: " + error.toLatin1() + '\n'), err.constData());
    }
};

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simprocess.moc"
