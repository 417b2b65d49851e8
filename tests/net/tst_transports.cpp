// One suite over every transport of the port service: the same behaviours on a local
// pseudo-terminal, through a real ser2net raw (tcp://) and through it with RFC 2217
// (rfc2217://). The far end is always the pseudo-terminal's master: the bytes on the line.

#include "Failure.h"
#include "MSComm.h"
#include "PtyPair.h"
#include "Ser2Net.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

enum class Kind { Local, Raw, Rfc2217 };

// The port service on "Comm 1", its device a pseudo-terminal, directly or through ser2net.
struct Rig {
    explicit Rig(Kind kind) {
        if (kind != Kind::Local &&
            !server.start(kind == Kind::Raw ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217,
                          pty.slavePath(), 0, error))
            return;
        comm.SetDeviceMap({{1, kind == Kind::Local ? pty.slavePath() : server.url()}});
        comm.SetCommPort(1);
        comm.SetSettings("9600,n,8,1");
    }
    QString open() {
        try {
            comm.SetPortOpen(true);
        } catch (const Failure &f) {
            return f.description;
        }
        return {};
    }
    // What the line carried from the port: size bytes, or what came within timeoutMs.
    QByteArray lineHeard(qsizetype size, int timeoutMs = 5000) {
        QByteArray heard;
        QElapsedTimer clock;
        clock.start();
        while (heard.size() < size && clock.elapsed() < timeoutMs) {
            QTest::qWait(10); // the port's side runs here too
            heard += pty.read(0, 0);
        }
        return heard;
    }
    // What the port took from the line: size bytes, or what came within timeoutMs.
    QByteArray portTook(qsizetype size, int timeoutMs = 5000) {
        QByteArray took;
        QElapsedTimer clock;
        clock.start();
        while (took.size() < size && clock.elapsed() < timeoutMs) {
            QTest::qWait(10);
            took += comm.Input();
        }
        return took;
    }

    // The line brings bytes to the port, a KiB at a time with the port's side running between
    // (a local port reads in this thread).
    bool lineSends(const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size(); at += 1024) {
            if (!pty.write(bytes.mid(at, 1024)))
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    QString error;
    PtyPair pty;
    Ser2Net server;
    MSComm comm;
};

QByteArray everyByteValue(int rounds) {
    QByteArray bytes;
    for (int r = 0; r < rounds; ++r)
        for (int v = 0; v < 256; ++v)
            bytes += char(v);
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(Kind)

class TestTransports : public QObject {
    Q_OBJECT

    static void addKinds() {
        QTest::addColumn<Kind>("kind");
        QTest::newRow("pty") << Kind::Local;
        QTest::newRow("tcp://") << Kind::Raw;
        QTest::newRow("rfc2217://") << Kind::Rfc2217;
    }

private slots:
    // Every byte value crosses both ways unchanged: 0xFF, which telnet doubles, NUL, CR, LF.
    void everyByteValueCrossesBothWays_data() { addKinds(); }
    void everyByteValueCrossesBothWays() {
        QFETCH(Kind, kind);
        Rig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        QCOMPARE(rig.open(), QString());
        QVERIFY(rig.comm.PortOpen());
        QTest::qWait(200); // the line is the port's from here on
        rig.pty.read(0, 0);
        const QByteArray bytes = everyByteValue(4);
        rig.comm.Output(bytes);
        QCOMPARE(rig.lineHeard(bytes.size()), bytes);
        QTRY_COMPARE(rig.comm.OutBufferCount(), qint64(0));
        QVERIFY(rig.lineSends(bytes));
        QCOMPARE(rig.portTook(bytes.size()), bytes);
        QCOMPARE(rig.comm.InBufferCount(), qint16(0));
    }

    // With a receive threshold, what the line brings raises OnComm with the receive event, and
    // the bytes are there to take.
    void receptionRaisesTheReceiveEvent_data() { addKinds(); }
    void receptionRaisesTheReceiveEvent() {
        QFETCH(Kind, kind);
        Rig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.comm.SetRThreshold(1);
        QCOMPARE(rig.open(), QString());
        QTest::qWait(200);
        QSignalSpy events(&rig.comm, &MSComm::OnComm);
        QVERIFY(rig.pty.write("\x02"
                              "A123\x03r"));
        QTRY_VERIFY(!events.isEmpty());
        QCOMPARE(rig.comm.CommEvent(), qint16(CommEvReceive));
        QCOMPARE(rig.portTook(7), QByteArray("\x02"
                                             "A123\x03r"));
    }

    // InputLen caps one Input; the rest stays waiting and raises the receive event again, none
    // lost and none read twice.
    void inputLenLeavesTheRestWaiting_data() { addKinds(); }
    void inputLenLeavesTheRestWaiting() {
        QFETCH(Kind, kind);
        Rig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.comm.SetRThreshold(0);
        QCOMPARE(rig.open(), QString());
        QTest::qWait(200);
        QSignalSpy events(&rig.comm, &MSComm::OnComm);
        QByteArray sent(25000, Qt::Uninitialized);
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char((i * 7 + i / 256) & 0xFF);
        QVERIFY(rig.lineSends(sent));
        QTRY_COMPARE_WITH_TIMEOUT(rig.comm.InBufferCount(), qint16(sent.size()), 10000);
        rig.comm.SetInputLen(10000);
        QCOMPARE(rig.comm.InputLen(), qint16(10000));
        QCOMPARE(rig.comm.Input(), sent.left(10000));
        QCOMPARE(rig.comm.Input(), sent.mid(10000, 10000));
        QCOMPARE(rig.comm.InBufferCount(), qint16(5000));
        rig.comm.SetInputLen(0);
        QVERIFY(events.isEmpty());
        rig.comm.SetRThreshold(1); // what is left waiting raises the next receive event
        QTRY_COMPARE(events.size(), 1);
        QCOMPARE(rig.comm.CommEvent(), qint16(CommEvReceive));
        QCOMPARE(rig.comm.Input(), sent.mid(20000));
        QCOMPARE(rig.comm.Input(), QByteArray());
    }

    // Closed, the port refuses to send and takes nothing; opened again, the line works.
    void closeAndOpenAgain_data() { addKinds(); }
    void closeAndOpenAgain() {
        QFETCH(Kind, kind);
        Rig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        QCOMPARE(rig.open(), QString());
        rig.comm.SetPortOpen(false);
        QVERIFY(!rig.comm.PortOpen());
        QString refused;
        try {
            rig.comm.Output("x");
        } catch (const Failure &f) {
            refused = f.description;
        }
        QCOMPARE(refused, QStringLiteral("Operation valid only when the port is open"));
        QCOMPARE(rig.lineHeard(1, 300), QByteArray());
        QCOMPARE(rig.open(), QString());
        QVERIFY(rig.comm.PortOpen());
        QTest::qWait(200);
        rig.pty.read(0, 0);
        rig.comm.Output("\x02"
                        "1\x03"
                        "2");
        QCOMPARE(rig.lineHeard(4), QByteArray("\x02"
                                              "1\x03"
                                              "2"));
        QVERIFY(rig.pty.write("\x06"));
        QCOMPARE(rig.portTook(1), QByteArray("\x06"));
        rig.comm.SetPortOpen(false);
    }
};

QTEST_GUILESS_MAIN(TestTransports)
#include "tst_transports.moc"
