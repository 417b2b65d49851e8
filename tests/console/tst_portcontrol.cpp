// Port control on a real pseudo-terminal, through the menu items and labels it writes.

#include "PortDevices.h"
#include "PortWindow.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "SessionLog.h"
#include "SettingsString.h"
#include "modResorce.h"

#include <QAction>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using modResorce::CommSet;

namespace {

// A device that exists nowhere, inside this run's own temporary directory: QtSerialPort locks
// by path, so a shared path could be held by a parallel run or a serial program of the user.
const QString &Missing() {
    static const QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("no-such-device"));
    return path;
}
const QString Closed = QStringLiteral("Comm port status : closed");

QString opened(int port, const QByteArray &settings) {
    return QStringLiteral("Comm port status : opened\nComm %1 : %2")
        .arg(port)
        .arg(QString::fromLatin1(settings));
}

QList<int> checkedIn(const MenuGroup &group) {
    QList<int> marks;
    for (qsizetype i = 0; i < group.size(); ++i)
        if (group.at(i)->isChecked())
            marks.append(int(i));
    return marks;
}

// The output speed of the device the port number maps to, as the kernel holds it (0: none).
speed_t deviceSpeed(const MSComm &comm) {
    const QByteArray path = QFile::encodeName(comm.DeviceFor(comm.CommPort()));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    const bool ok = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? ::cfgetospeed(&tio) : speed_t(0);
}

// Everything port control may touch, as text.
QStringList stateOf(const PortWindow &w) {
    QStringList s{w.labCommStatus.text(),
                  w.labMessage.text(),
                  QStringLiteral("open enabled %1").arg(w.menPortOpen->menuAction()->isEnabled()),
                  QStringLiteral("close enabled %1").arg(w.menPortClose->isEnabled()),
                  QStringLiteral("port open %1").arg(w.MSComm1.PortOpen()),
                  QStringLiteral("service %1 %2")
                      .arg(w.MSComm1.CommPort())
                      .arg(QString::fromLatin1(w.MSComm1.Settings())),
                  QStringLiteral("device speed %1").arg(deviceSpeed(w.MSComm1))};
    for (const MenuGroup *g : {&w.menCommNo, &w.menBaudrateValue, &w.menBitlengthValue,
                               &w.menParityValue, &w.menStopbitValue, &w.menBCClengthValue}) {
        QStringList marks;
        for (int i : checkedIn(*g))
            marks << QString::number(i);
        s << marks.join(',');
    }
    return s;
}

QString openErrorOf(const QString &device) {
    QSerialPort probe;
    probe.setPortName(device);
    // The device named first, then the library's description.
    return probe.open(QIODevice::ReadWrite) ? QString()
                                            : device + QStringLiteral(": ") + probe.errorString();
}

// The share of one core that the process used while it processed events for ms milliseconds.
double cpuShareOver(int ms) {
    const auto cpuMs = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
               (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
    };
    const double cpuStart = cpuMs();
    const double start = Seam::NowMs();
    const double until = start + ms;
    while (Seam::NowMs() < until)
        Seam::DoEventsUntil(until);
    return (cpuMs() - cpuStart) / double(Seam::NowMs() - start);
}

void verifyOpen(const PortWindow &w, int port, const QByteArray &settings) {
    QVERIFY(w.MSComm1.PortOpen());
    QCOMPARE(w.MSComm1.CommPort(), qint16(port));
    QCOMPARE(w.MSComm1.Settings(), settings);
    QCOMPARE(w.labCommStatus.text(), opened(port, settings));
    QCOMPARE(w.labMessage.text(), QStringLiteral("Comm port open complete"));
    QVERIFY(!w.menPortOpen->menuAction()->isEnabled());
    QVERIFY(w.menPortClose->isEnabled());
}

void verifyClosed(const PortWindow &w) {
    QVERIFY(!w.MSComm1.PortOpen());
    QCOMPARE(w.labCommStatus.text(), Closed);
    QVERIFY(w.menPortOpen->menuAction()->isEnabled());
    QVERIFY(!w.menPortClose->isEnabled());
}

} // namespace

class TestPortControl : public QObject {
    Q_OBJECT
private slots:
    void startUpMarksTheDefaults() {
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}});
        QCOMPARE(checkedIn(w.menCommNo), QList<int>());
        QCOMPARE(checkedIn(w.menBaudrateValue), QList<int>{3});
        QCOMPARE(checkedIn(w.menBitlengthValue), QList<int>{0});
        QCOMPARE(checkedIn(w.menParityValue), QList<int>{0});
        QCOMPARE(checkedIn(w.menStopbitValue), QList<int>{0});
        QCOMPARE(checkedIn(w.menBCClengthValue), QList<int>{0});
        verifyClosed(w);
        QCOMPARE(w.labMessage.text(),
                 QStringLiteral("Message : Please open communication port on pull down menu."));
    }

    void choosingComm1OpensAtTheDefaults() {
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}});
        RecordingSeam seam;
        w.menCommNo[0]->trigger();
        verifyOpen(w, 1, "9600,e,7,1");
        QCOMPARE(checkedIn(w.menCommNo), QList<int>{0});
        // Baud rate and stop bits are on the device; a pseudo-terminal has no parity or
        // character size (the kernel keeps it at 8 bits, no parity).
        termios tio{};
        tcgetattr(pty.master(), &tio);
        QCOMPARE(cfgetospeed(&tio), speed_t(B9600));
        QCOMPARE(tcflag_t(tio.c_cflag & (CSIZE | PARENB | CSTOPB)), tcflag_t(CS8));
        QVERIFY(seam.boxes.isEmpty());
    }

    void settingsChosenWhileClosedApplyAtTheNextOpen() {
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}});
        RecordingSeam seam;
        const QStringList before = stateOf(w);
        w.menBaudrateValue[4]->trigger();
        w.menBitlengthValue[1]->trigger();
        w.menParityValue[2]->trigger();
        w.menStopbitValue[1]->trigger();
        // Texts, menus and the port are untouched; only the marks moved.
        QCOMPARE(stateOf(w).mid(0, 7), before.mid(0, 7));
        QCOMPARE(checkedIn(w.menBaudrateValue), QList<int>{4});
        QCOMPARE(checkedIn(w.menBitlengthValue), QList<int>{1});
        QCOMPARE(checkedIn(w.menParityValue), QList<int>{2});
        QCOMPARE(checkedIn(w.menStopbitValue), QList<int>{1});
        w.menCommNo[0]->trigger();
        verifyOpen(w, 1, "19200,n,8,2");
        termios tio{};
        tcgetattr(pty.master(), &tio);
        QCOMPARE(cfgetospeed(&tio), speed_t(B19200));
        QCOMPARE(tcflag_t(tio.c_cflag & (CSIZE | PARENB | CSTOPB)), tcflag_t(CS8 | CSTOPB));
        QVERIFY(seam.boxes.isEmpty());
    }

    // Every item of every settings group, chosen with the port closed and with it open.
    void eachSettingItem_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("settings"); // what the line settings become
        QTest::addColumn<int>("bccLength");
        struct Item {
            const char *group;
            int index;
            const char *caption;
            const char *settings;
            int bcc;
        };
        const Item items[] = {
            {"menBaudrateValue", 0, "1200", "1200,e,7,1", 1},
            {"menBaudrateValue", 1, "2400", "2400,e,7,1", 1},
            {"menBaudrateValue", 2, "4800", "4800,e,7,1", 1},
            {"menBaudrateValue", 3, "9600 (checked)", "9600,e,7,1", 1},
            {"menBaudrateValue", 4, "19200", "19200,e,7,1", 1},
            {"menBitlengthValue", 0, "7 bits (checked)", "9600,e,7,1", 1},
            {"menBitlengthValue", 1, "8 bits", "9600,e,8,1", 1},
            {"menParityValue", 0, "Even (checked)", "9600,e,7,1", 1},
            {"menParityValue", 1, "Odd", "9600,o,7,1", 1},
            {"menParityValue", 2, "None", "9600,n,7,1", 1},
            {"menStopbitValue", 0, "1 bit (checked)", "9600,e,7,1", 1},
            {"menStopbitValue", 1, "2 bits", "9600,e,7,2", 1},
            {"menBCClengthValue", 0, "1 byte (checked)", "9600,e,7,1", 1},
            {"menBCClengthValue", 1, "2 byte + CR", "9600,e,7,1", 2},
        };
        for (bool open : {false, true})
            for (const Item &item : items)
                QTest::addRow("%s, %s", open ? "open" : "closed", item.caption)
                    << QString::fromLatin1(item.group) << item.index << open
                    << QByteArray(item.settings) << item.bcc;
    }
    void eachSettingItem() {
        QFETCH(QString, group);
        QFETCH(int, index);
        QFETCH(bool, open);
        QFETCH(QByteArray, settings);
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}});
        RecordingSeam seam;
        if (open)
            w.menCommNo[0]->trigger();
        QCOMPARE(w.MSComm1.PortOpen(), open);
        int closes = 0;
        QObject::connect(&w.MSComm1, &MSComm::Closed, [&] { ++closes; });
        w.labCommStatus.setText(QStringLiteral("status before"));
        w.labMessage.setText(QStringLiteral("message before"));
        const QStringList before = stateOf(w);

        const MenuGroup &items = w.Group(group);
        items[index]->trigger();

        QCOMPARE(checkedIn(items), QList<int>{index});
        QCOMPARE(modFunction::SettingsString(CommSet), settings);
        QTEST(int(modResorce::BCCLength), "bccLength");
        QVERIFY(seam.boxes.isEmpty());
        if (open) {
            // Closed and opened again with the new value, even for the item already checked.
            QCOMPARE(closes, 1);
            verifyOpen(w, 1, settings);
        } else {
            QCOMPARE(closes, 0);
            QCOMPARE(stateOf(w).mid(0, 7), before.mid(0, 7));
            w.menCommNo[0]->trigger();
            verifyOpen(w, 1, settings);
        }
        // The other groups keep their start-up marks.
        for (const char *other : {"menBaudrateValue", "menBitlengthValue", "menParityValue",
                                  "menStopbitValue", "menBCClengthValue"}) {
            if (group != QLatin1String(other))
                QCOMPARE(checkedIn(w.Group(QLatin1String(other))).size(), 1);
        }
    }

    void openFailureLeavesThePortClosed_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("held");
        QTest::newRow("no such device") << 1 << false;
        QTest::newRow("held by another program") << 0 << true;
    }
    void openFailureLeavesThePortClosed() {
        QFETCH(int, index);
        QFETCH(bool, held);
        PtyPair pty, spare;
        PortWindow w({{1, pty.slavePath()}, {2, Missing()}, {3, spare.slavePath()}});
        QSerialPort holder;
        if (held) {
            holder.setPortName(pty.slavePath());
            QVERIFY(holder.open(QIODevice::ReadWrite));
        }
        QVERIFY(!openErrorOf(held ? pty.slavePath() : Missing()).isEmpty());
        const QString description =
            held ? pty.slavePath() +
                       QStringLiteral(": the unit is busy: held by another program (PID %1)")
                           .arg(QCoreApplication::applicationPid())
                 : openErrorOf(Missing());
        RecordingSeam seam;

        w.menCommNo[index]->trigger();

        QCOMPARE(w.labMessage.text(), QStringLiteral("Comm port setting error : ") + description);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes[0].prompt, description);
        QCOMPARE(seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(seam.boxes[0].icon == Seam::Icon::Stop);
        verifyClosed(w);
        QCOMPARE(checkedIn(w.menCommNo), QList<int>{index});

        // A good port afterwards opens.
        seam.clear();
        w.menCommNo[2]->trigger();
        verifyOpen(w, 3, "9600,e,7,1");
        QCOMPARE(checkedIn(w.menCommNo), QList<int>{2});
        QVERIFY(seam.boxes.isEmpty());
    }

    // A reopen whose open half fails leaves what its close half produced; the new value and its
    // mark stay.
    void failedReopenLeavesTheClosedState() {
        PtyPair pty, later;
        PortWindow w({{1, pty.slavePath()}});
        w.menCommNo[0]->trigger();
        QVERIFY(w.MSComm1.PortOpen());
        RecordingSeam seam;
        w.MSComm1.SetDeviceMap({{1, Missing()}});
        w.menBaudrateValue[4]->trigger();
        verifyClosed(w);
        QCOMPARE(w.labMessage.text(),
                 QStringLiteral("Comm port setting error : ") + openErrorOf(Missing()));
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(checkedIn(w.menBaudrateValue), QList<int>{4});
        QCOMPARE(CommSet.BaudRate, qint16(19200));
        w.MSComm1.SetDeviceMap({{1, later.slavePath()}});
        w.menCommNo[0]->trigger();
        verifyOpen(w, 1, "19200,e,7,1");
    }

    void closingClosesThePort_data() {
        QTest::addColumn<bool>("unload");
        QTest::newRow("Port &Close") << false;
        QTest::newRow("window closed (Form_Unload)") << true;
    }
    void closingClosesThePort() {
        QFETCH(bool, unload);
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}});
        RecordingSeam seam;
        w.menCommNo[0]->trigger();
        QVERIFY(w.MSComm1.PortOpen());
        if (unload)
            QVERIFY(w.window.close());
        else
            w.menPortClose->trigger();
        verifyClosed(w);
        QCOMPARE(w.labMessage.text(), QStringLiteral("Comm port open complete")); // left as it was
        QVERIFY(seam.boxes.isEmpty());
        QVERIFY(openErrorOf(pty.slavePath()).isEmpty()); // the device is free again
    }

    void closeWhenClosedAndOpenWhenOpenDoNothing() {
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}, {2, Missing()}});
        RecordingSeam seam;
        w.labCommStatus.setText(QStringLiteral("status before"));
        w.labMessage.setText(QStringLiteral("message before"));
        QStringList before = stateOf(w);
        w.control->ClosePort();
        w.control->Form_Unload();
        QCOMPARE(stateOf(w), before);

        w.menCommNo[0]->trigger();
        int closes = 0;
        QObject::connect(&w.MSComm1, &MSComm::Closed, [&] { ++closes; });
        w.labCommStatus.setText(QStringLiteral("status before"));
        w.labMessage.setText(QStringLiteral("message before"));
        CommSet.PortNo = 2; // neither the number nor the settings are handed over again
        CommSet.BaudRate = 1200;
        before = stateOf(w);
        w.control->OpenPort();
        QCOMPARE(stateOf(w), before);
        QCOMPARE(closes, 0);
        QVERIFY(seam.boxes.isEmpty());
    }

    // The device goes away while the port is open: the port is closed at once, the window shows
    // it, the process does not spin, and the port opens again once a device is back.
    void lostDeviceShowsTheClosedState() {
        auto pty = std::make_unique<PtyPair>();
        PortWindow w({{1, pty->slavePath()}});
        RecordingSeam seam;
        w.menCommNo[0]->trigger();
        QVERIFY(w.MSComm1.PortOpen());

        pty->closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!w.MSComm1.PortOpen(), 500);
        verifyClosed(w);
        const QString prefix = QStringLiteral("Comm port setting error : ");
        QVERIFY2(w.labMessage.text().startsWith(prefix) &&
                     w.labMessage.text().size() > prefix.size(),
                 qPrintable(w.labMessage.text()));
        QVERIFY(seam.boxes.isEmpty());

        const double share = cpuShareOver(500);
        qInfo("CPU use over 500 ms after the loss: %.1f%% of one core", share * 100);
        QVERIFY2(share < 0.30, qPrintable(QString::number(share)));

        pty = std::make_unique<PtyPair>();
        w.MSComm1.SetDeviceMap({{1, pty->slavePath()}});
        w.menCommNo[0]->trigger();
        verifyOpen(w, 1, "9600,e,7,1");
        // A loss report that comes after the new open is stale and changes nothing.
        const QStringList reopened = stateOf(w);
        w.control->DeviceLost(QStringLiteral("stale"));
        QCOMPARE(stateOf(w), reopened);
        w.MSComm1.Output("back");
        QByteArray seen;
        QTRY_COMPARE_WITH_TIMEOUT((seen += pty->read(0), seen), QByteArray("back"), 2000);
    }

    // --reconnect: a port whose device went away opens again, with its settings, once the
    // device is back at its name; without it the port stays closed until the operator opens it.
    void lostPortReopens_data() {
        QTest::addColumn<bool>("reconnect");
        QTest::newRow("--reconnect") << true;
        QTest::newRow("without") << false;
    }
    void lostPortReopens() {
        QFETCH(bool, reconnect);
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("unit"));
        auto pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        PortWindow w({{1, link}});
        w.window.SetReconnect(reconnect);
        Record::SessionLog log;
        QVERIFY(log.Open(dir.filePath(QStringLiteral("session.log"))));
        w.window.SetSessionLog(&log);
        RecordingSeam seam;
        w.menParityValue[2]->trigger(); // none: the reopen keeps the settings in force
        w.menCommNo[0]->trigger();
        verifyOpen(w, 1, "9600,n,7,1");
        pty->closeMaster();
        QVERIFY(QFile::remove(link));
        QTRY_VERIFY_WITH_TIMEOUT(!w.MSComm1.PortOpen(), 2000);
        verifyClosed(w);
        const QString waiting = QStringLiteral(" (waiting for the device to return)");
        QCOMPARE(w.labMessage.text().endsWith(waiting), reconnect);
        QTest::qWait(300); // tried again meanwhile, with nothing there: no box
        QVERIFY(!w.MSComm1.PortOpen());

        pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        if (!reconnect) {
            QTest::qWait(500);
            QVERIFY(!w.MSComm1.PortOpen());
            verifyClosed(w);
            QVERIFY(seam.boxes.isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.MSComm1.PortOpen(), 2000);
        QCOMPARE(w.MSComm1.Settings(), QByteArray("9600,n,7,1"));
        QCOMPARE(w.labCommStatus.text(), opened(1, "9600,n,7,1"));
        QVERIFY(!w.menPortOpen->menuAction()->isEnabled());
        QVERIFY(w.menPortClose->isEnabled());
        QCOMPARE(w.labMessage.text(), QStringLiteral("Comm port reopen complete"));
        QFile record(dir.filePath(QStringLiteral("session.log")));
        QVERIFY(record.open(QIODevice::ReadOnly));
        const QByteArray lines = record.readAll();
        static const QRegularExpression reconnected(
            QStringLiteral(" Reconnect : %1 after \\d+\\.\\d\\d s\n$")
                .arg(QRegularExpression::escape(link)));
        QVERIFY2(reconnected.match(QString::fromUtf8(lines)).hasMatch(), lines.constData());
        QVERIFY(seam.boxes.isEmpty());
        w.MSComm1.Output("back");
        QByteArray seen;
        QTRY_COMPARE_WITH_TIMEOUT((seen += pty->read(0), seen), QByteArray("back"), 2000);
        // The operator's close ends it: a later loss is not followed while closed.
        w.menPortClose->trigger();
        verifyClosed(w);
    }

    void portItemsShowTheirDevices() {
        PtyPair pty;
        PortWindow w({{1, pty.slavePath()}, {3, Missing()}});
        QCOMPARE(w.menCommNo[0]->statusTip(), pty.slavePath());
        QCOMPARE(w.menCommNo[1]->statusTip(), MSComm::DefaultDevice(2));
        QCOMPARE(w.menCommNo[2]->statusTip(), Missing());
        QCOMPARE(w.menCommNo[3]->statusTip(), MSComm::DefaultDevice(4));
        QCOMPARE(MSComm::DefaultDevice(4), QStringLiteral("/dev/ttyS3"));
        // Shown again after a change of the map.
        w.MSComm1.SetDeviceMap({});
        ShowPortDevices(w.menCommNo, w.MSComm1);
        QCOMPARE(w.menCommNo[0]->statusTip(), QStringLiteral("/dev/ttyS0"));
    }
};

QTEST_MAIN(TestPortControl)
#include "tst_portcontrol.moc"
