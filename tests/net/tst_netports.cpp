// Network ports through the real window: the same exchanges over the local pseudo-terminal,
// through a real ser2net (raw and RFC 2217), a real gensio (RFC 2217) and kxpz-sim --tcp, byte for
// byte; the line settings reaching the terminal behind ser2net; and the failures: refused, unknown
// host, a silent server, a server that answers other settings, ser2net killed in mid-transaction.

#include "FrameTable.h"
#include "MSComm.h"
#include "NetExchanges.h"
#include "NetRig.h"
#include "ScriptedServer.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "Failure.h"

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using frames::Hex;
using reference::frame;

Q_DECLARE_METATYPE(PortKind)

namespace {

// gensio: gensiot as the tests start it serves one connection, then ends.
void addKinds(bool withLocal = true, bool withSim = true, bool withGensio = true) {
    QTest::addColumn<PortKind>("kind");
    if (withLocal)
        QTest::newRow("local pty") << PortKind::Local;
    QTest::newRow("ser2net raw") << PortKind::Ser2NetRaw;
    QTest::newRow("ser2net rfc2217") << PortKind::Ser2NetRfc2217;
    if (withGensio)
        QTest::newRow("gensio rfc2217") << PortKind::GensioRfc2217;
    if (withSim)
        QTest::newRow("kxpz-sim tcp") << PortKind::SimTcp;
}

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The line speed of the terminal behind the server, as the kernel holds it.
speed_t lineSpeed(const QString &path) {
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios tio{};
    const bool ok = fd >= 0 && tcgetattr(fd, &tio) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? cfgetospeed(&tio) : speed_t(0);
}

// Counts the turns of the event loop while the window waits: a 20 ms timer's ticks, and the
// longest gap between two of them.
struct LoopMeter {
    LoopMeter() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longestGap = qMax(longestGap, now - last);
            last = now;
            ++ticks;
        });
        clock.start();
        timer.start();
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
};

} // namespace

class TestNetPorts : public QObject {
    Q_OBJECT
private slots:
    void readWriteReadCrossesByteForByte_data() {
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<QString>("data");
        for (const auto &[name, kind] :
             {std::pair<const char *, PortKind>{"local pty", PortKind::Local},
              {"ser2net raw", PortKind::Ser2NetRaw},
              {"ser2net rfc2217", PortKind::Ser2NetRfc2217},
              {"gensio rfc2217", PortKind::GensioRfc2217},
              {"kxpz-sim tcp", PortKind::SimTcp}}) {
            QTest::addRow("%s, plain data", name) << kind << QStringLiteral("one\ntwo\n");
            // 0xFF is Telnet's IAC: it must cross doubled on the wire and single on the line.
            QTest::addRow("%s, data with 0xFF", name)
                << kind << QStringLiteral("\u00ffone\nt\u00ff\u00ffo\n");
        }
    }
    void readWriteReadCrossesByteForByte() {
        QFETCH(PortKind, kind);
        QFETCH(QString, data);
        NetRig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        QVERIFY2(rig.window->MSComm1.PortOpen(), qPrintable(rig.message()));
        QStringList expectedLines, expectedHeard;
        for (const frames::Step &step : frames::ReadWriteRead(data)) {
            rig.send(step.row, step.writeData);
            QCOMPARE(rig.message(), step.status);
            expectedLines << "SD:" + Hex(step.sent) << "RD:" + Hex(step.answer);
            expectedHeard << Hex(step.sent);
        }
        // Exactly the frames: no Telnet byte in the monitor, none on the unit's line.
        QCOMPARE(rig.lines(), expectedLines);
        QTRY_COMPARE(rig.heard(), expectedHeard);
        QCOMPARE(rig.seam.boxes.size(), 0);
    }

    // Every catalogue command puts the frame of the shared table on the line, over every kind
    // of port: the same bytes as the local port and as kxpz-run.
    void everyCatalogueFrameCrossesAsLocally_data() { addKinds(); }
    void everyCatalogueFrameCrossesAsLocally() {
        QFETCH(PortKind, kind);
        NetRig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        QVERIFY2(rig.window->MSComm1.PortOpen(), qPrintable(rig.message()));
        QStringList expectedHeard;
        for (const FrameRow &row : FrameTable()) {
            rig.window->txtParameter->setText(row.parameter);
            rig.send(row.row, row.lines.join(QLatin1Char('\n')));
            expectedHeard << Hex(row.frameBcc1);
            QTRY_COMPARE(rig.heard(), expectedHeard);
        }
    }

    void nakResendsAsLocally_data() { addKinds(); }
    void nakResendsAsLocally() {
        QFETCH(PortKind, kind);
        UnitConfig config;
        config.nakFirst = 2;
        NetRig rig(kind, config);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.lines(), (QStringList{"SD:02 31 03 32", "RD:15", "SD:02 31 03 32", "RD:15",
                                           "SD:02 31 03 32",
                                           "RD:" + Hex(frame("A" + UnitConfig::DefaultCard()))}));
        QTRY_COMPARE(rig.heard(), (QStringList{"02 31 03 32", "02 31 03 32", "02 31 03 32"}));
    }

    void answerInTwoBurstsIsOneReception_data() { addKinds(); }
    void answerInTwoBurstsIsOneReception() {
        // The quiet time counts from the last arrival: a 40 ms pause inside the answer does not
        // end the reception, over the network as over the local line.
        QFETCH(PortKind, kind);
        UnitConfig config;
        config.splitMs = 40;
        NetRig rig(kind, config);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.lines(), (QStringList{"SD:02 31 03 32",
                                           "RD:" + Hex(frame("A" + UnitConfig::DefaultCard()))}));
    }

    void dataFramesGetAckNakDleAsLocally_data() {
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<bool>("spoiled");
        for (const auto &[name, kind] :
             {std::pair<const char *, PortKind>{"local pty", PortKind::Local},
              {"ser2net raw", PortKind::Ser2NetRaw},
              {"ser2net rfc2217", PortKind::Ser2NetRfc2217},
              {"gensio rfc2217", PortKind::GensioRfc2217},
              {"kxpz-sim tcp", PortKind::SimTcp}}) {
            QTest::addRow("%s, intact", name) << kind << false;
            QTest::addRow("%s, spoiled", name) << kind << true;
        }
    }
    void dataFramesGetAckNakDleAsLocally() {
        QFETCH(PortKind, kind);
        QFETCH(bool, spoiled);
        UnitConfig config;
        config.corruptEvery = spoiled ? 1 : 0;
        NetRig rig(kind, config);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        rig.swipe();
        if (!spoiled) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.lines().size(), 2, 5000);
            QCOMPARE(rig.lines(),
                     (QStringList{"RD:" + Hex(frame("A" + UnitConfig::DefaultCard())), "SD:06"}));
            QTRY_COMPARE(rig.heard(), QStringList{"06"});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.lines().size(), 9, 5000);
        const QStringList lines = rig.lines();
        QCOMPARE((QStringList{lines[2], lines[5], lines[8]}),
                 (QStringList{"SD:15", "SD:15", "SD:10"}));
        QCOMPARE(lines.count(QStringLiteral("   <BCC Error>")), 3);
        QTRY_COMPARE(rig.message(), QStringLiteral("Status : Communication error.  Communication "
                                                   "Data Error\nNAK send over flow"));
        QTRY_COMPARE(rig.heard(), (QStringList{"15", "15", "10"}));
    }

    void rfc2217SettingsReachTheTerminal_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<int>("speed");
        QTest::newRow("19200") << 4 << "19200,e,7,1" << int(B19200);
        QTest::newRow("1200") << 0 << "1200,e,7,1" << int(B1200);
    }
    void rfc2217SettingsReachTheTerminal() {
        QFETCH(int, index);
        QFETCH(QString, settings);
        QFETCH(int, speed);
        NetRig rig(PortKind::Ser2NetRfc2217);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        QCOMPARE(rig.status(), QStringLiteral("Comm port status : opened\nComm 1 : 9600,e,7,1"));
        QCOMPARE(int(lineSpeed(rig.pty.slavePath())), int(B9600));
        rig.window->menBaudrateValue.at(index)->trigger();
        QCOMPARE(rig.status(), "Comm port status : opened\nComm 1 : " + settings);
        QCOMPARE(rig.message(), QStringLiteral("Comm port open complete"));
        QCOMPARE(int(lineSpeed(rig.pty.slavePath())), speed);
        // The line still carries the exchange after the change.
        rig.window->cmdClearMonitor->click();
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(rig.seam.boxes.size(), 0);
    }

    void rawSettingsStayAtTheServer() {
        NetRig rig(PortKind::Ser2NetRaw);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        rig.window->menBaudrateValue.at(4)->trigger();
        // The settings string follows the menu; the terminal keeps ser2net's own 9600. The change
        // reconnects, and ser2net sets its speed again only once it has reopened the terminal
        // (a terminal that nobody holds falls back to the system's default speed meanwhile).
        QCOMPARE(rig.status(), QStringLiteral("Comm port status : opened\nComm 1 : 19200,e,7,1"));
        QTRY_COMPARE_WITH_TIMEOUT(int(lineSpeed(rig.pty.slavePath())), int(B9600), 5000);
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        QCOMPARE(int(lineSpeed(rig.pty.slavePath())), int(B9600));
    }

    void theServersAnswerIsTheConfirmation_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("baud rate") << 1 << QByteArray("\x00\x00\x25\x80", 4)
                                   << "did not take the baud rate 19200: it answered 9600";
        QTest::newRow("data bits")
            << 2 << QByteArray(1, 8) << "did not take the data bits 7: it answered 8";
        QTest::newRow("parity") << 3 << QByteArray(1, 1)
                                << "did not take the parity even: it answered none";
        QTest::newRow("stop bits")
            << 4 << QByteArray(1, 2) << "did not take the stop bits 1: it answered 2";
    }
    void theServersAnswerIsTheConfirmation() {
        QFETCH(int, command);
        QFETCH(QByteArray, answer);
        QFETCH(QString, reason);
        RecordingSeam seam;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        frmMain window(QMap<qint16, QString>{{1, "rfc2217://" + name}});
        window.show();
        window.menCommNo.at(0)->trigger();
        QCOMPARE(window.labCommStatus->text(),
                 QStringLiteral("Comm port status : opened\nComm 1 : 9600,e,7,1"));
        server.answerFor = [&](quint8 c, const QByteArray &v) { return c == command ? answer : v; };
        window.menBaudrateValue.at(4)->trigger(); // 19200: close, open, confirm
        const QString description = name + " " + reason;
        QCOMPARE(window.labMessage->text(), "Comm port setting error : " + description);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes.at(0).prompt, description);
        QCOMPARE(seam.boxes.at(0).title, QStringLiteral("Warning"));
        QCOMPARE(window.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
        QVERIFY(!window.MSComm1.PortOpen());
        QVERIFY(window.menPortOpen->isEnabled());
    }

    void theWireCarriesTheSettingsAndTheModemLines() {
        // The client's side of the session byte for byte: the requests, the answers to the
        // server's, the line and modem state reports wanted (line errors and break; carrier
        // detect and DSR), both buffers purged, the line settings of 9600,e,7,1 and no flow
        // control, then DTR and RTS on as the menus' defaults ask. A server that refuses the
        // flow control and modem line settings (answers 0) still opens.
        RecordingSeam seam;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.answerFor = [](quint8 c, const QByteArray &v) {
            return c == 5 ? QByteArray(1, 0) : v;
        };
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        frmMain window(QMap<qint16, QString>{{1, "rfc2217://" + name}});
        window.show();
        window.menCommNo.at(0)->trigger();
        QVERIFY2(window.MSComm1.PortOpen(), qPrintable(window.labMessage->text()));
        QCOMPARE(window.labCommStatus->text(),
                 QStringLiteral("Comm port status : opened\nComm 1 : 9600,e,7,1"));
        const auto sb = [](int command, const QByteArray &value) {
            return QByteArray("\xff\xfa\x2c", 3) + char(command) + value +
                   QByteArray("\xff\xf0", 2);
        };
        const QByteArray expected =
            QByteArray("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c", 9) + // WILL/DO BINARY, WILL COM-PORT
            sb(10, QByteArray(1, 0x1E)) + sb(11, QByteArray(1, char(0xAA))) + // state reports
            sb(12, QByteArray(1, 3)) +                                        // purge both
            sb(1, QByteArray("\x00\x00\x25\x80", 4)) + sb(2, QByteArray(1, 7)) +
            sb(3, QByteArray(1, 3)) + sb(4, QByteArray(1, 1)) + sb(5, QByteArray(1, 1)) +
            sb(5, QByteArray(1, 8)) + sb(5, QByteArray(1, 11)); // DTR on, RTS on
        QTRY_COMPARE(server.wire, expected);
        // Data after it: a frame holding 0xFF goes out with the 0xFF doubled.
        server.wire.clear();
        window.MSComm1.Output(QByteArray("\x02\xff\x03\xfc", 4));
        QTRY_COMPARE(server.wire, QByteArray("\x02\xff\xff\x03\xfc", 5));
        QCOMPARE(seam.boxes.size(), 0);
    }

    void aServerThatNeverConfirmsFailsWithinTheTimeout() {
        RecordingSeam seam;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.answering = false;
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        frmMain window(QMap<qint16, QString>{{1, "rfc2217://" + name}});
        window.show();
        QElapsedTimer clock;
        clock.start();
        window.menCommNo.at(0)->trigger();
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 4000 && took < 9000, qPrintable(QString::number(took)));
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes.at(0).prompt, name + " did not confirm the baud rate 9600 within 5 s");
        QCOMPARE(window.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
        QVERIFY(!window.MSComm1.PortOpen());
    }

    void failuresNameTargetAndReason_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("description");
        const quint16 closed = Ser2Net::FreePort();
        QTest::newRow("refused, raw")
            << QStringLiteral("tcp://127.0.0.1:%1").arg(closed)
            << QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(closed);
        QTest::newRow("refused, rfc2217")
            << QStringLiteral("rfc2217://127.0.0.1:%1").arg(closed)
            << QStringLiteral("Cannot connect to 127.0.0.1:%1: Connection refused").arg(closed);
        QTest::newRow("refused, ipv6")
            << QStringLiteral("tcp://[::1]:%1").arg(closed)
            << QStringLiteral("Cannot connect to [::1]:%1: Connection refused").arg(closed);
        QTest::newRow("unknown host")
            << QStringLiteral("rfc2217://no-such-unit.invalid:7000")
            << QStringLiteral("Cannot connect to no-such-unit.invalid:7000: Host not found");
    }
    void failuresNameTargetAndReason() {
        QFETCH(QString, device);
        QFETCH(QString, description);
        RecordingSeam seam;
        frmMain window(QMap<qint16, QString>{{1, device}});
        window.show();
        // Runs only if the event loop turns while the window tries to connect: nothing else
        // handles events between the click and the check below.
        bool turned = false;
        QTimer::singleShot(0, [&] { turned = true; });
        QElapsedTimer clock;
        clock.start();
        window.menCommNo.at(0)->trigger();
        const bool turnedMeanwhile = turned;
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes.at(0).prompt, description);
        QCOMPARE(seam.boxes.at(0).title, QStringLiteral("Warning"));
        QCOMPARE(window.labMessage->text(), "Comm port setting error : " + description);
        QCOMPARE(window.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
        QVERIFY(window.menPortOpen->isEnabled());
        QVERIFY(!window.MSComm1.PortOpen());
        QVERIFY(turnedMeanwhile);
    }

    void aSilentServerTimesOutWithTheLoopRunning() {
        RecordingSeam seam;
        ScriptedServer server(ScriptedServer::Manner::Silent);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(server.port());
        frmMain window(QMap<qint16, QString>{{1, "rfc2217://" + name}});
        window.show();
        LoopMeter meter;
        // A second choice while the first still waits is refused, and the first goes on.
        QTimer::singleShot(500, [&] { window.menCommNo.at(0)->trigger(); });
        QElapsedTimer clock;
        clock.start();
        window.menCommNo.at(0)->trigger();
        const qint64 took = clock.elapsed();
        QVERIFY2(took >= 4000 && took < 9000, qPrintable(QString::number(took)));
        QCOMPARE(seam.boxes.size(), 2);
        QCOMPARE(seam.boxes.at(0).prompt, QStringLiteral("The port is still being opened"));
        QCOMPARE(seam.boxes.at(1).prompt,
                 name +
                     " did not take the COM port option (RFC 2217) within 5 s; a raw port "
                     "opens as tcp://" +
                     name);
        QCOMPARE(window.labMessage->text(), "Comm port setting error : " + seam.boxes.at(1).prompt);
        // About 250 ticks if the loop turned freely; a frozen window would give none.
        QVERIFY2(meter.ticks >= 50, qPrintable(QString::number(meter.ticks)));
        QVERIFY2(meter.longestGap < 1000, qPrintable(QString::number(meter.longestGap)));
        QCOMPARE(window.labCommStatus->text(), QStringLiteral("Comm port status : closed"));
    }

    void aConnectionThatNeverCompletesTimesOut() {
        // A listener that never accepts, its queue full: the system drops further connection
        // requests, so connecting hangs until the program gives up.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        const quint16 port = ntohs(address.sin_port);
        QList<QTcpSocket *> fillers;
        for (int i = 0; i < 4; ++i) {
            fillers << new QTcpSocket(this);
            fillers.last()->connectToHost(QHostAddress::LocalHost, port);
        }
        QTest::qWait(300);
        RecordingSeam seam;
        const QString name = QStringLiteral("127.0.0.1:%1").arg(port);
        frmMain window(QMap<qint16, QString>{{1, "tcp://" + name}});
        window.show();
        LoopMeter meter;
        QElapsedTimer clock;
        clock.start();
        window.menCommNo.at(0)->trigger();
        const qint64 took = clock.elapsed();
        qDeleteAll(fillers);
        ::close(listener);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes.at(0).prompt, "Cannot connect to " + name + ": no answer within 5 s");
        QVERIFY2(took >= 4000 && took < 9000, qPrintable(QString::number(took)));
        QVERIFY2(meter.ticks >= 50, qPrintable(QString::number(meter.ticks)));
        QVERIFY2(meter.longestGap < 1000, qPrintable(QString::number(meter.longestGap)));
        QVERIFY(!window.MSComm1.PortOpen());
    }

    void settingsChangedWhileOpenAreConfirmedOverTheSameConnection() {
        // MSComm takes new settings while open as over a local port; over rfc2217 they go to
        // the server at once and Settings reads back what it confirmed.
        NetRig rig(PortKind::Ser2NetRfc2217);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        MSComm &comm = rig.window->MSComm1;
        comm.SetSettings("19200,n,8,2");
        QVERIFY(comm.PortOpen());
        QCOMPARE(comm.Settings(), QByteArray("19200,n,8,2"));
        QCOMPARE(int(lineSpeed(rig.pty.slavePath())), int(B19200));
        rig.send(1);
        QCOMPARE(rig.message(), QStringLiteral("Status : Read response"));
        // A malformed string fails before anything is sent, and the port stays as it was.
        QVERIFY_THROWS_EXCEPTION(Failure, comm.SetSettings("19200,x,8,2"));
        QCOMPARE(comm.Settings(), QByteArray("19200,n,8,2"));
        QVERIFY(comm.PortOpen());
    }

    void ser2netKilledInMidTransaction_data() {
        QTest::addColumn<PortKind>("kind");
        QTest::addColumn<bool>("midTransaction");
        QTest::newRow("raw, idle") << PortKind::Ser2NetRaw << false;
        QTest::newRow("raw, awaiting an answer") << PortKind::Ser2NetRaw << true;
        QTest::newRow("rfc2217, idle") << PortKind::Ser2NetRfc2217 << false;
        QTest::newRow("rfc2217, awaiting an answer") << PortKind::Ser2NetRfc2217 << true;
    }
    void ser2netKilledInMidTransaction() {
        QFETCH(PortKind, kind);
        QFETCH(bool, midTransaction);
        UnitConfig config;
        config.silent = true; // the transaction waits its full second for an answer
        NetRig rig(kind, config);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        QVERIFY(rig.window->MSComm1.PortOpen());
        // The message line as the loss left it (this runs after the window's own handler).
        QStringList reports;
        QSignalSpy closedSpy(&rig.window->MSComm1, &MSComm::Closed);
        QObject::connect(&rig.window->MSComm1, &MSComm::DeviceLost, &rig.context,
                         [&] { reports << rig.message(); });
        if (midTransaction) {
            QTimer::singleShot(200, [&] { rig.server.kill(); });
            rig.send(1); // returns when the transaction has ended
        } else {
            rig.server.kill();
        }
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(), QStringLiteral("Comm port status : closed"), 5000);
        QTRY_COMPARE(reports.size(), 1);
        QCOMPARE(closedSpy.size(), 1);
        const QString name = QStringLiteral("127.0.0.1:%1").arg(rig.server.port());
        QCOMPARE(reports.at(0), "Comm port setting error : The connection to " + name +
                                    " was closed by the server");
        // As over a local device that goes away: the waiting transaction ends without an
        // answer, and the message line still says the loss.
        QCOMPARE(rig.message(), reports.at(0));
        QVERIFY(rig.window->menPortOpen->isEnabled());
        QVERIFY(!rig.window->menPortClose->isEnabled());
        // Quiet afterwards: reported once, and no spinning on the dead connection.
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(2000);
        const double share = (cpuSeconds() - cpuBefore) / (double(clock.elapsed()) / 1000.0);
        QCOMPARE(reports.size(), 1);
        QVERIFY2(share < 0.05, qPrintable(QString::number(share)));
        QCOMPARE(rig.seam.boxes.size(), 0);
        // Nothing reconnects by itself; "Comm 1" opens again once the server is back.
        QString error;
        QVERIFY2(rig.server.start(kind == PortKind::Ser2NetRaw ? Ser2Net::Mode::Raw
                                                               : Ser2Net::Mode::Rfc2217,
                                  rig.pty.slavePath(), rig.server.port(), error),
                 qPrintable(error));
        QTest::qWait(300);
        QVERIFY(!rig.window->MSComm1.PortOpen());
        rig.window->menCommNo.at(0)->trigger();
        QVERIFY2(rig.window->MSComm1.PortOpen(), qPrintable(rig.message()));
        QCOMPARE(rig.status(), QStringLiteral("Comm port status : opened\nComm 1 : 9600,e,7,1"));
        QCOMPARE(rig.message(), QStringLiteral("Comm port open complete"));
    }

    void portCloseAndReopenOverTheNetwork_data() { addKinds(false, true, false); }
    void portCloseAndReopenOverTheNetwork() {
        QFETCH(PortKind, kind);
        NetRig rig(kind);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        // The session record hears of each open and close as over a local port.
        QSignalSpy opened(&rig.window->MSComm1, &MSComm::Opened);
        QSignalSpy closed(&rig.window->MSComm1, &MSComm::Closed);
        for (int round = 0; round < 3; ++round) {
            rig.open();
            QVERIFY2(rig.window->MSComm1.PortOpen(), qPrintable(rig.message()));
            rig.send(1);
            QVERIFY2(rig.message() == QStringLiteral("Status : Read response"),
                     qPrintable(rig.message() + '\n' + rig.unitLog.join('\n')));
            rig.window->menPortClose->trigger();
            QVERIFY(!rig.window->MSComm1.PortOpen());
        }
        QCOMPARE(rig.seam.boxes.size(), 0);
        QCOMPARE(opened.size(), 3);
        QCOMPARE(closed.size(), 3);
        QCOMPARE(opened.at(0).at(0).toString(), rig.device);
        QCOMPARE(opened.at(0).at(1).toByteArray(), QByteArray("9600,e,7,1"));
        QCOMPARE(closed.at(2).at(0).toString(), rig.device);
    }

    void idleOpenConnectionCostsNothing() {
        NetRig rig(PortKind::Ser2NetRfc2217);
        QVERIFY2(rig.error.isEmpty(), qPrintable(rig.error));
        rig.open();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(1500);
        const double share = (cpuSeconds() - cpuBefore) / (double(clock.elapsed()) / 1000.0);
        QVERIFY2(share < 0.05, qPrintable(QString::number(share)));
        QVERIFY(rig.window->MSComm1.PortOpen());
    }
};

QTEST_MAIN(TestNetPorts)
#include "tst_netports.moc"
