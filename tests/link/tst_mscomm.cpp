// The serial port service on a real pseudo-terminal: settings on the device, failures with the
// port library's descriptions, the bytes on the wire, OnComm through the event queue, and a
// device that goes away.

#include "Failure.h"
#include "MSComm.h"
#include "PtyPair.h"
#include "Seam.h"

#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <termios.h>

namespace {

// The description the service reported, or an empty text when the call did not fail.
template <typename Call> QString failureOf(Call &&call) {
    try {
        call();
    } catch (const Failure &f) {
        return f.description.isEmpty() ? QStringLiteral("<empty description>") : f.description;
    }
    return QString();
}

// What the service reports when it cannot open the device: the device, then QtSerialPort's text.
QString openErrorOf(const QString &device) {
    QSerialPort probe;
    probe.setPortName(device);
    if (probe.open(QIODevice::ReadWrite))
        return QString();
    return device + QStringLiteral(": ") + probe.errorString(); // the device named first
}

// The line settings in force on the device (termios calls on the master act on the slave).
termios applied(const PtyPair &pty) {
    termios tio{};
    tcgetattr(pty.master(), &tio);
    return tio;
}

struct Events {
    explicit Events(MSComm &comm) {
        QObject::connect(&comm, &MSComm::OnComm, [this, &comm] { codes.append(comm.CommEvent()); });
    }
    QList<qint16> codes;
};

} // namespace

class TestMSComm : public QObject {
    Q_OBJECT

    PtyPair *pty = nullptr;
    MSComm *comm = nullptr;
    // A device that exists nowhere, inside this run's own directory (QtSerialPort locks by
    // path, so a shared path could be held by a parallel run or another serial program).
    const QTemporaryDir scratch;
    const QString missing = scratch.filePath(QStringLiteral("no-such-device"));

    void openAt(const QByteArray &settings) {
        comm->SetCommPort(1);
        comm->SetSettings(settings);
        comm->SetRThreshold(1);
        comm->SetRTSEnable(true);
        comm->SetDTREnable(true);
        comm->SetPortOpen(true);
    }

private slots:
    void init() {
        pty = new PtyPair;
        QVERIFY(pty->ok());
        comm = new MSComm;
        comm->SetDeviceMap({{1, pty->slavePath()}, {2, missing}});
    }
    void cleanup() {
        delete comm;
        delete pty;
    }

    // A pseudo-terminal has no character framing: the kernel keeps it at 8 bits without
    // parity, whatever is asked. The service still opens it and reports the settings it was
    // given; baud rate and stop bits reach the device.
    void opensWithSettingsApplied_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<speed_t>("speed");
        QTest::addColumn<tcflag_t>("cflags"); // CSIZE | PARENB | CSTOPB on the device
        QTest::newRow("defaults 9600,e,7,1")
            << QByteArray("9600,e,7,1") << speed_t(B9600) << tcflag_t(CS8);
        QTest::newRow("19200,n,8,2")
            << QByteArray("19200,n,8,2") << speed_t(B19200) << tcflag_t(CS8 | CSTOPB);
        QTest::newRow("1200,o,8,1") << QByteArray("1200,o,8,1") << speed_t(B1200) << tcflag_t(CS8);
    }
    void opensWithSettingsApplied() {
        QFETCH(QByteArray, settings);
        openAt(settings);
        QVERIFY(comm->PortOpen());
        QCOMPARE(comm->CommPort(), qint16(1));
        QCOMPARE(comm->Settings(), settings);
        const termios tio = applied(*pty);
        QTEST(cfgetospeed(&tio), "speed");
        QTEST(tcflag_t(tio.c_cflag & (CSIZE | PARENB | CSTOPB)), "cflags");
    }

    void settingsChangeWhileOpenIsApplied() {
        openAt("9600,e,7,1");
        comm->SetSettings("19200,n,8,2");
        const termios tio = applied(*pty);
        QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
        QCOMPARE(tcflag_t(tio.c_cflag & (CSIZE | PARENB | CSTOPB)), tcflag_t(CS8 | CSTOPB));
        QCOMPARE(comm->Settings(), QByteArray("19200,n,8,2"));
    }

    void settingsItCannotApplyFail_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("parity letter") << QByteArray("9600,x,7,1");
        QTest::newRow("data bits") << QByteArray("9600,e,9,1");
        QTest::newRow("stop bits") << QByteArray("9600,e,7,3");
        QTest::newRow("three fields") << QByteArray("9600,e,7");
        QTest::newRow("baud") << QByteArray("fast,e,7,1");
        QTest::newRow("blank") << QByteArray("9600, e,7,1");
        QTest::newRow("baud with +") << QByteArray("+9600,e,7,1");
        QTest::newRow("baud with leading 0") << QByteArray("09600,e,7,1");
        QTest::newRow("baud with a blank") << QByteArray(" 9600,e,7,1");
        QTest::newRow("baud with a trailing blank") << QByteArray("9600 ,e,7,1");
        QTest::newRow("baud with a sign inside") << QByteArray("96-00,e,7,1");
        QTest::newRow("baud empty") << QByteArray(",e,7,1");
    }
    void settingsItCannotApplyFail() {
        QFETCH(QByteArray, settings);
        openAt("9600,e,7,1");
        QVERIFY(!failureOf([&] { comm->SetSettings(settings); }).isEmpty());
        // Nothing of the refused string is kept, on the service or on the device.
        QCOMPARE(comm->Settings(), QByteArray("9600,e,7,1"));
        QVERIFY(comm->PortOpen());
        const termios tio = applied(*pty);
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        comm->SetPortOpen(false);
        QVERIFY(!failureOf([&] { comm->SetSettings(settings); }).isEmpty());
        QCOMPARE(comm->Settings(), QByteArray("9600,e,7,1"));
    }

    void openFailsWithTheLibrarysDescription() {
        // No such device.
        comm->SetCommPort(2);
        const QString absent = failureOf([&] { comm->SetPortOpen(true); });
        QVERIFY(!absent.isEmpty());
        QCOMPARE(absent, openErrorOf(missing));
        QVERIFY(!comm->PortOpen());

        // A device that another program holds: QtSerialPort's lock refuses it, and the
        // description says the device is in use rather than the lock's permission error.
        QSerialPort holder;
        holder.setPortName(pty->slavePath());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        comm->SetCommPort(1);
        const QString held = failureOf([&] { comm->SetPortOpen(true); });
        QVERIFY(!held.isEmpty());
        QVERIFY(!openErrorOf(pty->slavePath()).isEmpty());
        // The lock names its holder: this very process.
        QCOMPARE(held, pty->slavePath() +
                           QStringLiteral(": the unit is busy: held by another program (PID %1)")
                               .arg(QCoreApplication::applicationPid()));
        QVERIFY(!comm->PortOpen());
        holder.close();
        QCOMPARE(failureOf([&] { comm->SetPortOpen(true); }), QString());
        QVERIFY(comm->PortOpen());
    }

    void operationsNeedAnOpenPort() {
        QVERIFY(!failureOf([&] { comm->Output("x"); }).isEmpty());
        QVERIFY(!failureOf([&] { comm->Input(); }).isEmpty());
        QVERIFY(!failureOf([&] { comm->InBufferCount(); }).isEmpty());
        openAt("9600,e,7,1");
        QVERIFY(!failureOf([&] { comm->SetCommPort(2); }).isEmpty());
        QCOMPARE(comm->CommPort(), qint16(1));
    }

    void outputReachesTheLineUnchanged_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::newRow("9600,e,7,1") << QByteArray("9600,e,7,1");
        QTest::newRow("19200,n,8,2") << QByteArray("19200,n,8,2");
    }
    void outputReachesTheLineUnchanged() {
        QFETCH(QByteArray, settings);
        openAt(settings);
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        const QByteArray frame("\x02"
                               "1\x00\x03\x32",
                               5);
        comm->Output(frame);
        comm->Output(all);
        comm->Output(QByteArray());
        // Output only queues; the bytes leave while events are processed.
        QByteArray seen;
        QTRY_COMPARE_WITH_TIMEOUT((seen += pty->read(0), seen.size()), frame.size() + 256, 2000);
        QCOMPARE(seen, frame + all);
    }

    // More than the driver holds at once: what it does not take waits in the port's queue,
    // and what is output after it goes after it, whatever the driver takes meanwhile.
    void outputBeyondTheDriversRoomKeepsItsOrder() {
        openAt("9600,n,8,1");
        QByteArray block;
        for (int i = 0; i < 256 * 1024; ++i)
            block.append(char(i * 7 % 251));
        const QByteArray tail("\x02"
                              "T\x03\x57",
                              4);
        comm->Output(block);
        QVERIFY(comm->OutBufferCount() > 0); // the driver did not take it all
        comm->Output(tail);
        QByteArray seen;
        QTRY_COMPARE_WITH_TIMEOUT((seen += pty->read(0), seen.size()), block.size() + tail.size(),
                                  10000);
        QVERIFY(seen == block + tail);
    }

    // Output hands the bytes to the driver at once: a close right after it loses none.
    void outputSurvivesAnImmediateClose() {
        openAt("9600,e,7,1");
        comm->Output(QByteArray("\x02"
                                "5\x03\x36",
                                4));
        comm->SetPortOpen(false);
        QCOMPARE(pty->read(1000), QByteArray("\x02"
                                             "5\x03\x36",
                                             4));
    }

    void receiveRaisesOnCommFromTheQueue() {
        openAt("9600,e,7,1");
        QByteArray gathered;
        bool sawWaiting = false;
        connect(comm, &MSComm::OnComm, this, [&] {
            QCOMPARE(comm->CommEvent(), qint16(CommEvReceive));
            sawWaiting = comm->InBufferCount() > 0;
            gathered += comm->Input();
        });
        pty->write(QByteArray("AB\0C", 4));
        QTRY_COMPARE_WITH_TIMEOUT(gathered, QByteArray("AB\0C", 4), 2000);
        QVERIFY(sawWaiting);
        QCOMPARE(comm->InBufferCount(), qint16(0));
        QCOMPARE(comm->Input(), QByteArray());
    }

    // The handler takes what waits, then runs a nested wait during which more characters come,
    // and returns without reading them. QSerialPort does not announce bytes that arrive while a
    // readyRead slot runs, so a handler called inside readyRead never hears of them; the
    // service must raise a further OnComm (inside the wait or after it) while they wait.
    void charactersDuringANestedWaitRaiseOnComm() {
        openAt("9600,e,7,1");
        QByteArray gathered;
        int calls = 0;
        connect(comm, &MSComm::OnComm, this, [&] {
            if (comm->CommEvent() != CommEvReceive)
                return;
            gathered += comm->Input();
            if (++calls > 1)
                return;
            QTimer::singleShot(50, this, [&] { pty->write("DEF"); });
            const double until = Seam::NowMs() + 300;
            while (Seam::NowMs() < until)
                Seam::DoEventsUntil(until);
        });
        pty->write("ABC");
        QTRY_COMPARE_WITH_TIMEOUT(gathered, QByteArray("ABCDEF"), 3000);
        QCOMPARE(calls, 2);
    }

    void thresholdZeroRaisesNoReceiveEvent() {
        openAt("9600,e,7,1");
        comm->SetRThreshold(0);
        Events events(*comm);
        pty->write("xyz");
        QTest::qWait(250);
        QCOMPARE(events.codes, QList<qint16>());
        QCOMPARE(comm->InBufferCount(), qint16(3));
        // Back at 1 with characters waiting: the event comes, from the queue.
        comm->SetRThreshold(1);
        QCOMPARE(events.codes, QList<qint16>());
        QTRY_COMPARE_WITH_TIMEOUT(events.codes, QList<qint16>{CommEvReceive}, 2000);
        QCOMPARE(comm->Input(), QByteArray("xyz"));
    }

    // Characters taken by a read before the driver's own read notification runs leave that
    // notification nothing to read: the line is still there and stays open.
    void readNotificationAfterATakenReadKeepsThePort() {
        openAt("9600,n,8,1");
        comm->SetRThreshold(0);
        Events events(*comm);
        pty->write("abc");
        QThread::msleep(100); // readable before the next round of the event loop
        QByteArray got;
        QMetaObject::invokeMethod(
            comm, [&] { got = comm->Input(); }, Qt::QueuedConnection);
        QTest::qWait(300);
        QCOMPARE(got, QByteArray("abc"));
        QVERIFY(comm->PortOpen());
        QCOMPARE(events.codes, QList<qint16>());
        pty->write("d");
        QTRY_COMPARE_WITH_TIMEOUT(comm->InBufferCount(), qint16(1), 2000);
        QCOMPARE(comm->Input(), QByteArray("d"));
    }

    // Asking for waiting characters when none wait is no event, and leaves CommEvent as it was.
    void emptyPollsRaiseNothing() {
        openAt("9600,e,7,1");
        Events events(*comm);
        pty->write("A");
        QTRY_COMPARE_WITH_TIMEOUT(events.codes.size(), 1, 2000);
        QCOMPARE(comm->Input(), QByteArray("A"));
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(comm->InBufferCount(), qint16(0));
            QCOMPARE(comm->Input(), QByteArray());
        }
        QTest::qWait(150);
        QCOMPARE(events.codes, QList<qint16>{CommEvReceive});
        QCOMPARE(comm->CommEvent(), qint16(CommEvReceive));
        QVERIFY(comm->PortOpen());
    }

    // A hung-up line: the library would report read errors without end. The service closes the
    // port at the first one and reports the loss once.
    void lostDeviceIsClosedOnce() {
        openAt("9600,e,7,1");
        Events events(*comm);
        QStringList lost;
        connect(comm, &MSComm::DeviceLost, this, [&](const QString &d) { lost.append(d); });
        pty->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!comm->PortOpen(), 500);
        QTest::qWait(300);
        QCOMPARE(lost.size(), 1);
        QVERIFY(!lost[0].isEmpty());
        QCOMPARE(events.codes, QList<qint16>{CommEventDeviceLost});
        QCOMPARE(comm->CommEvent(), qint16(CommEventDeviceLost));

        // The device is back (a new line on the same number): it opens again.
        PtyPair again;
        comm->SetDeviceMap({{1, again.slavePath()}});
        QCOMPARE(failureOf([&] { comm->SetPortOpen(true); }), QString());
        comm->Output("ok");
        QByteArray seen;
        QTRY_COMPARE_WITH_TIMEOUT((seen += again.read(0), seen), QByteArray("ok"), 2000);
    }

    // The device string chooses the transport at each open; what was set before carries over to
    // the transport chosen, whichever the last one was. A refused network open (nothing listens
    // on the port) leaves the settings, threshold and modem lines for the local port after it.
    void transportChosenAtOpenKeepsTheProperties() {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        const quint16 unused = gone.serverPort();
        gone.close();
        comm->SetDeviceMap(
            {{1, pty->slavePath()}, {3, QStringLiteral("tcp://127.0.0.1:%1").arg(unused)}});
        comm->SetCommPort(3);
        comm->SetSettings("19200,n,8,2");
        comm->SetRThreshold(1);
        comm->SetInputLen(2);
        const QString refused = failureOf([&] { comm->SetPortOpen(true); });
        QVERIFY2(refused.startsWith(QStringLiteral("Cannot connect to 127.0.0.1:%1: ").arg(unused)),
                 qPrintable(refused));
        QVERIFY(!comm->PortOpen());
        QCOMPARE(comm->Settings(), QByteArray("19200,n,8,2"));

        comm->SetCommPort(1);
        QCOMPARE(failureOf([&] { comm->SetPortOpen(true); }), QString());
        const termios tio = applied(*pty);
        QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
        QCOMPARE(tcflag_t(tio.c_cflag & CSTOPB), tcflag_t(CSTOPB));
        Events events(*comm);
        pty->write("abc");
        QTRY_COMPARE_WITH_TIMEOUT(events.codes, QList<qint16>{CommEvReceive}, 2000);
        QCOMPARE(comm->Input(), QByteArray("ab"));
    }
};

QTEST_GUILESS_MAIN(TestMSComm)
#include "tst_mscomm.moc"
