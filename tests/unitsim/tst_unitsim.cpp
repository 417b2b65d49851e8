// The simulated unit on a real pseudo-terminal, in the test's event loop and on a thread of
// its own: the two ways an in-process test can run it next to the window.

#include "DescriptorWriter.h"
#include "PtyPair.h"
#include "UnitSim.h"

#include <QElapsedTimer>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace {

// The program's end of the line.
class Slave {
public:
    explicit Slave(const QString &path)
        : fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~Slave() {
        if (fd >= 0)
            ::close(fd);
    }
    bool ok() const { return fd >= 0; }
    void write(const QByteArray &b) { QCOMPARE(WriteAll(fd, b), b.size()); }
    // Reads while the event loop runs, until quietMs pass without a byte (or timeoutMs pass
    // before the first one).
    QByteArray read(int timeoutMs, int quietMs = 60) {
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        while (out.isEmpty() ? clock.elapsed() < timeoutMs : clock.elapsed() - last < quietMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char buf[512];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) {
                    out.append(buf, n);
                    last = clock.elapsed();
                }
            }
        }
        return out;
    }

private:
    int fd;
};

// A UnitSim run either way, behind one face.
struct Runner {
    Runner(const UnitConfig &c, int fd, bool threaded) {
        if (threaded) {
            thread = std::make_unique<UnitSimThread>(c, fd);
            QObject::connect(
                thread->sim(), &UnitSim::logLine, &context, [this](const QString &l) { log << l; },
                Qt::QueuedConnection);
        } else {
            local = std::make_unique<UnitSim>(c, fd);
            QObject::connect(local.get(), &UnitSim::logLine, &context,
                             [this](const QString &l) { log << l; });
            local->start();
        }
    }
    void swipe() {
        if (thread)
            thread->swipe();
        else
            local->swipe();
    }
    QObject context;
    QStringList log;
    std::unique_ptr<UnitSimThread> thread;
    std::unique_ptr<UnitSim> local;
};

UnitConfig Config() {
    UnitConfig c;
    c.cardData = "123";
    return c;
}

} // namespace

class TestUnitSim : public QObject {
    Q_OBJECT
private slots:
    void exchange_data() {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("event loop") << false;
        QTest::newRow("own thread") << true;
    }
    void exchange() {
        QFETCH(bool, threaded);
        PtyPair pty;
        QVERIFY(pty.ok());
        Slave line(pty.slavePath());
        QVERIFY(line.ok());
        Runner unit(Config(), pty.master(), threaded);

        line.write(QByteArray::fromHex("02310332"));
        QCOMPARE(line.read(1000), QByteArray::fromHex("02413132330372"));
        line.write(QByteArray::fromHex("02310333"));
        QCOMPARE(line.read(1000), QByteArray("\x15"));

        unit.swipe();
        QCOMPARE(line.read(1000), QByteArray::fromHex("02413132330372"));
        line.write("\x15");
        QCOMPARE(line.read(1000), QByteArray::fromHex("02413132330372"));
        line.write("\x06");
        QCOMPARE(line.read(200), QByteArray());

        QTRY_COMPARE(unit.log.size(), 9);
        const QRegularExpression stamp("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
        QStringList tails;
        for (const QString &l : unit.log) {
            QVERIFY2(stamp.match(l).hasMatch(), qPrintable(l));
            tails << l.mid(13);
        }
        QCOMPARE(tails,
                 (QStringList{"recv 02 31 03 32  Read", "send 02 41 31 32 33 03 72  Read response",
                              "recv 02 31 03 33  wrong block check", "send 15  NAK",
                              "note card swiped", "send 02 41 31 32 33 03 72  card data, send 1",
                              "recv 15  NAK: sending the card again",
                              "send 02 41 31 32 33 03 72  card data, send 2",
                              "recv 06  ACK: swipe acknowledged"}));
    }

    // The second burst comes well after the first: long enough to end a reception that waits
    // 80 ms for quiet.
    void splitBursts() {
        PtyPair pty;
        Slave line(pty.slavePath());
        QVERIFY(line.ok());
        UnitConfig c = Config();
        c.splitMs = 300;
        Runner unit(c, pty.master(), false);
        line.write(QByteArray::fromHex("02310332"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(line.read(1000, 100), QByteArray::fromHex("024131"));
        QCOMPARE(line.read(1000, 100), QByteArray::fromHex("32330372"));
        QVERIFY2(clock.elapsed() >= 250, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestUnitSim)
#include "tst_unitsim.moc"
