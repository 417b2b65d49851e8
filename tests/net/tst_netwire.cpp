// The network port in this process against servers scripted on loopback: what it puts on the
// wire and what it holds when the server suspends it, floods it or answers oddly, and the line
// events it raises for the server's reports.

#include "Failure.h"
#include "FrameTable.h"
#include "MSComm.h"
#include "NetComm.h"
#include "ScriptedServer.h"
#include "modResorce.h"

#include <QSignalSpy>
#include <QtTest>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// The port on "Comm 1", opened to the server.
void openTo(MSComm &comm, const ScriptedServer &server) {
    comm.SetDeviceMap({{1, server.url()}});
    comm.SetCommPort(1);
    comm.SetPortOpen(true);
}

// This process's socket whose own port is localPort (the client's end of a loopback
// connection); -1 if there is none.
int socketOnPort(quint16 localPort) {
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in a{};
        socklen_t size = sizeof a;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &size) == 0 &&
            a.sin_family == AF_INET && ntohs(a.sin_port) == localPort)
            return fd;
    }
    return -1;
}

int queued(int fd, unsigned long request) {
    int bytes = -1;
    return ::ioctl(fd, request, &bytes) == 0 ? bytes : -1;
}

} // namespace

class TestNetWire : public QObject {
    Q_OBJECT
private slots:
    // The framing and the answer time as the programs start with them.
    void initTestCase() { modResorce::LoadFramingDefaults(); }

    // A frame held by the server's FLOWCONTROL-SUSPEND waits for its RESUME as long as an
    // answer may take: a resume within that time sends it once; past it the frame is thrown
    // away, and a resume that comes later sends nothing.
    void aHeldFrameGoesOnlyWithinTheAnswerTime_data() {
        QTest::addColumn<int>("resumeAfterMs"); // from the send
        QTest::addColumn<bool>("sent");
        QTest::newRow("resumed within the answer time") << 300 << true;
        QTest::newRow("resumed after it") << modResorce::ResponseWait + 600 << false;
    }
    void aHeldFrameGoesOnlyWithinTheAnswerTime() {
        QFETCH(int, resumeAfterMs);
        QFETCH(bool, sent);
        const QByteArray read = FrameTable().at(0).frameBcc1;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        MSComm comm;
        openTo(comm, server);
        QVERIFY(comm.PortOpen());
        // FLOWCONTROL-SUSPEND, and a byte behind it: once the byte is in, so is the suspend.
        server.send(ScriptedServer::ComPort(108, {}) + "x");
        QTRY_COMPARE(comm.InBufferCount(), qint16(1));
        comm.Input();
        const qsizetype before = server.wire.size();
        comm.Output(read);
        QCOMPARE(comm.OutBufferCount(), qint64(read.size()));
        QTest::qWait(resumeAfterMs);
        server.send(ScriptedServer::ComPort(109, {})); // FLOWCONTROL-RESUME
        QTest::qWait(300);
        QCOMPARE(server.wire.mid(before), sent ? read : QByteArray());
        QCOMPARE(comm.OutBufferCount(), qint64(0));
        // The line itself still works.
        comm.Output(read);
        QTRY_COMPARE(server.wire.mid(before), sent ? read + read : read);
        comm.SetPortOpen(false);
    }

    // With nobody reading, what the port takes from a server that floods it stays at its
    // bounds (the socket's read buffer and the data taken from it); the rest is held back by
    // TCP, and the server stops.
    void anUnreadFloodStaysAtTheBound() {
        ScriptedServer server(ScriptedServer::Manner::Raw);
        const QByteArray pattern(64 * 1024, 'x');
        // At most 64 MiB, so that a port without bounds fails the test without taking the
        // machine's memory.
        constexpr qint64 most = qint64(64) << 20;
        server.connected = [&](QTcpSocket &) { server.flood(pattern, most); };
        MSComm comm;
        openTo(comm, server);
        QVERIFY(comm.PortOpen());
        QTRY_VERIFY(server.client);
        // Until the flood has stalled: nothing more goes out for a while.
        qint64 last = -1;
        for (int turn = 0; turn < 30 && server.flooded != last; ++turn) {
            last = server.flooded;
            QTest::qWait(300);
        }
        QCOMPARE(server.flooded, last);
        const int serverFd = int(server.client->socketDescriptor());
        const int clientFd = socketOnPort(server.client->peerPort());
        QVERIFY(clientFd >= 0);
        const int inServerKernel = queued(serverFd, SIOCOUTQ);
        const int inClientKernel = queued(clientFd, SIOCINQ);
        QVERIFY(inServerKernel >= 0 && inClientKernel >= 0);
        const qint64 held =
            server.flooded - server.client->bytesToWrite() - inServerKernel - inClientKernel;
        qInfo("flooded %lld bytes, the port holds %lld", server.flooded, held);
        QVERIFY2(held >= NetComm::HeldBound && held <= NetComm::ReadBound + NetComm::HeldBound,
                 QByteArray::number(held).constData());
        comm.SetPortOpen(false);
    }

    // A server that sends back the client's own COM port codes (1 to 4) instead of its answers
    // (101 to 104) has confirmed nothing: the open fails at its deadline.
    void echoedClientCodesConfirmNothing() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.answering = false;
        server.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code >= 1 && code <= 4)
                server.send(ScriptedServer::ComPort(code, value));
        };
        MSComm comm;
        QString error;
        try {
            openTo(comm, server);
        } catch (const Failure &f) {
            error = f.description;
        }
        QCOMPARE(error, server.name() + " did not confirm the baud rate 9600 within 5 s");
        QVERIFY(!comm.PortOpen());
        // It was asked for every setting, and echoed each.
        QList<quint8> asked;
        for (const ScriptedServer::Command &command : server.commands)
            asked << command.code;
        for (quint8 code = 1; code <= 4; ++code)
            QVERIFY(asked.contains(code));
    }

    // A server's words before it closes are quoted only when they are printable text: over
    // rfc2217 in the open's failure, raw in the loss of the line.
    void closingWordsAreQuotedOnlyWhenPrintable_data() {
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<QString>("quote"); // what follows the failure's text
        for (const bool telnet : {true, false}) {
            const char *kind = telnet ? "rfc2217, " : "raw, ";
            QTest::newRow(QByteArray(kind) + "text")
                << telnet << QByteArray("Port closed by the operator\r\n")
                << QStringLiteral(": \"Port closed by the operator\"");
            QTest::newRow(QByteArray(kind) + "an escape sequence")
                << telnet << QByteArray("\x1b[1mBusy\r\n") << QString();
        }
    }
    void closingWordsAreQuotedOnlyWhenPrintable() {
        QFETCH(bool, telnet);
        QFETCH(QByteArray, words);
        QFETCH(QString, quote);
        ScriptedServer server(telnet ? ScriptedServer::Manner::Silent
                                     : ScriptedServer::Manner::Raw);
        server.greeting = words;
        server.closeAfterGreeting = true;
        MSComm comm;
        QSignalSpy lost(&comm, &MSComm::DeviceLost);
        QString error;
        try {
            openTo(comm, server);
        } catch (const Failure &f) {
            error = f.description;
        }
        if (telnet) {
            QCOMPARE(error, "the server closed the connection" + quote);
            return;
        }
        QCOMPARE(error, QString());
        QTRY_COMPARE(lost.size(), 1);
        QCOMPARE(lost.at(0).at(0).toString(),
                 "The connection to " + server.name() + " was closed by the server" + quote);
    }

    // A modem state report is a drop only where the delta bit is set and the state bit is off:
    // 0x22 (DSR changed, DSR on) is none, 0x12 (DSR changed, DSR off) is one.
    void modemStateDropsNeedTheStateOff() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        MSComm comm;
        QSignalSpy events(&comm, &MSComm::LineEvent);
        openTo(comm, server);
        QVERIFY(comm.PortOpen());
        // Each report with a byte behind it: once the byte is in, so is the report.
        server.send(ScriptedServer::ComPort(107, QByteArray(1, 0x22)) + "x");
        QTRY_COMPARE(comm.InBufferCount(), qint16(1));
        comm.Input();
        QCOMPARE(events.size(), 0);
        server.send(ScriptedServer::ComPort(107, QByteArray(1, 0x12)) + "x");
        QTRY_COMPARE(comm.InBufferCount(), qint16(1));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.at(0).at(0).toString(), QStringLiteral("Modem state : DSR dropped"));
        comm.SetPortOpen(false);
    }
};

QTEST_GUILESS_MAIN(TestNetWire)
#include "tst_netwire.moc"
