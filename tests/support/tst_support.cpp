// The test kit itself: the descriptor writer and the reference frame, which every other suite
// trusts.

#include "ChildSignal.h"
#include "DescriptorWriter.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "ScriptedUnit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    // Far more than the line holds goes through whole while the other end reads.
    void writesEverythingWhileTheOtherEndReads() {
        PtyPair pty;
        QVERIFY(pty.ok());
        const int slave = ::open(QFile::encodeName(pty.slavePath()).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        QByteArray sent(512 * 1024, '\0');
        for (qsizetype i = 0; i < sent.size(); ++i)
            sent[i] = char(i * 7 % 251);
        QByteArray got;
        std::thread reader([&] {
            char buf[4096];
            while (got.size() < sent.size()) {
                pollfd p{slave, POLLIN, 0};
                if (::poll(&p, 1, 3000) <= 0)
                    break;
                const ssize_t n = ::read(slave, buf, sizeof buf);
                if (n <= 0)
                    break;
                got.append(buf, n);
            }
        });
        const qsizetype written = WriteAll(pty.master(), sent);
        reader.join();
        ::close(slave);
        QCOMPARE(written, sent.size());
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
    }

    // Nobody reads: the writer gives up once no byte could go for its stall time, not later and
    // not spinning, and says how much went.
    void givesUpOnAStalledLine() {
        PtyPair pty;
        QVERIFY(pty.ok());
        const QByteArray sent(4 * 1024 * 1024, 'x');
        QElapsedTimer clock;
        clock.start();
        const std::clock_t cpuStart = std::clock();
        const qsizetype written = WriteAll(pty.master(), sent, 300);
        const qint64 elapsed = clock.elapsed();
        const double cpuMs = double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC;
        QVERIFY2(written > 0 && written < sent.size(), qPrintable(QString::number(written)));
        QVERIFY2(elapsed >= 250 && elapsed < 3000, qPrintable(QString::number(elapsed)));
        QVERIFY2(cpuMs < 150, qPrintable(QString::number(cpuMs)));
    }

    void givesUpAtOnceOnALastingError() {
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(WriteAll(-1, QByteArray("abc")), qsizetype(0)); // EBADF
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        ::close(pipeFds[0]);
        std::signal(SIGPIPE, SIG_IGN);
        QCOMPARE(WriteAll(pipeFds[1], QByteArray("abc")), qsizetype(0)); // EPIPE
        ::close(pipeFds[1]);
        QVERIFY(clock.elapsed() < 1000);
    }

    void stopsWhenToldTo() {
        PtyPair pty;
        QVERIFY(pty.ok());
        int asked = 0;
        QCOMPARE(WriteAll(pty.master(), QByteArray("abc"), 5000, [&] { return ++asked < 1; }),
                 qsizetype(0));
        QCOMPARE(asked, 1);
        QCOMPARE(pty.read(100), QByteArray());
    }

    // The scripted unit writes without its lock held: with its line full, the test can still
    // ask what it heard, and the unit ends at once.
    void scriptedUnitStaysReachableWhileTheLineIsFull() {
        PtyPair pty;
        QVERIFY(pty.ok());
        QElapsedTimer clock;
        {
            ScriptedUnit unit(pty.master());
            unit.send({{0, QByteArray(4 * 1024 * 1024, 'x')}});
            QTest::qWait(200); // the line is full by now, and the unit waits for room
            clock.start();
            QCOMPARE(unit.received(), QByteArray());
            unit.answer({{{0, "y"}}});
            QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
            clock.restart();
        }
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    // The frames the tests send and judge by, against frames worked out by hand.
    // A child is signalled only while it runs: once it has ended (processId() is 0 then)
    // nothing is sent, where kill(0, sig) would reach the whole process group. This test runs
    // in a group of its own, so that such a signal would end it alone, not ctest.
    void signalsOnlyARunningChild() {
        QVERIFY(::getpgrp() == ::getpid() || ::setpgid(0, 0) == 0);
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForFinished(5000));
        QCOMPARE(ended.processId(), qint64(0));
        QVERIFY(!SignalChild(ended, SIGTERM));
        QVERIFY(!SignalChild(ended, SIGTERM, true));

        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(running.waitForStarted(5000));
        // Its group is the test's, not its own: no group signal.
        QVERIFY(!SignalChild(running, SIGTERM, true));
        QCOMPARE(running.state(), QProcess::Running);
        QVERIFY(SignalChild(running, SIGTERM));
        QVERIFY(running.waitForFinished(5000));
        QCOMPARE(running.exitStatus(), QProcess::CrashExit);

        // A child that leads a group of its own gets the group signal.
        QProcess leader;
        leader.setChildProcessModifier([] { ::setsid(); });
        leader.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(leader.waitForStarted(5000));
        QVERIFY(SignalChild(leader, SIGTERM, true));
        QVERIFY(leader.waitForFinished(5000));
        QCOMPARE(leader.exitStatus(), QProcess::CrashExit);
    }

    void referenceFrame_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("bccLength");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("Read") << QByteArray("1") << 1 << QByteArray::fromHex("02310332");
        QTest::newRow("Read, two digits") << QByteArray("1") << 2
                                          << QByteArray::fromHex("0231033332"
                                                                 "0D");
        QTest::newRow("A123") << QByteArray("A123") << 1 << QByteArray::fromHex("02413132330372");
        QTest::newRow("EEPROM Write, two digits") << QByteArray("t10, FF") << 2
                                                  << QByteArray::fromHex("027431302C204646033741"
                                                                         "0D");
    }
    void referenceFrame() {
        QFETCH(QByteArray, text);
        QFETCH(int, bccLength);
        QFETCH(QByteArray, frame);
        QCOMPARE(reference::frame(text, bccLength), frame);
        reference::Framing f;
        f.bccLength = bccLength;
        QVERIFY(reference::intact(frame, f));
        const QByteArray spoiled = reference::spoiled(text, bccLength);
        QCOMPARE(spoiled.size(), frame.size());
        const qsizetype check = bccLength == 2 ? 3 : 1; // two digits and CR, or one byte
        QCOMPARE(spoiled.left(frame.size() - check), frame.left(frame.size() - check));
        QVERIFY(spoiled != frame);
        QVERIFY(!reference::intact(spoiled, f));
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
