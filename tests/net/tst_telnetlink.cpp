// The Telnet client of the rfc2217:// ports on its own: negotiation, subnegotiation and the
// escaping of 0xFF, byte for byte; and the form of a network port's name.

#include "NetTarget.h"
#include "TelnetLink.h"

#include <QtTest>

namespace {
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

enum : int { IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254 };

// What ser2net 4 sends when a client connects to a telnet(rfc2217) accepter.
const QByteArray serverHello =
    bytes({IAC, WILL, 3,    IAC, DO,  3,  IAC, WILL, 1,  IAC, DONT, 1, IAC, DO,
           0,   IAC,  WILL, 0,   IAC, DO, 44,  IAC,  SB, 44,  107,  0, IAC, SE});

// Feeds text one byte at a time, so that every split between two reads is tried.
QByteArray feedBytewise(TelnetLink &link, const QByteArray &text) {
    QByteArray data;
    for (const char c : text)
        data += link.Feed(QByteArray(1, c));
    return data;
}
} // namespace

class TestTelnetLink : public QObject {
    Q_OBJECT
private slots:
    void startAsksForBinaryAndTheComPortOption() {
        TelnetLink link;
        QCOMPARE(link.Start(), bytes({IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
    }

    void answersTheServersNegotiationOnceAndRefusesEcho_data() {
        QTest::addColumn<bool>("bytewise");
        QTest::newRow("one read") << false;
        QTest::newRow("byte by byte") << true;
    }
    void answersTheServersNegotiationOnceAndRefusesEcho() {
        QFETCH(bool, bytewise);
        TelnetLink link;
        link.Start();
        const QByteArray data = bytewise ? feedBytewise(link, serverHello) : link.Feed(serverHello);
        QCOMPARE(data, QByteArray());
        // Suppress-go-ahead both ways is taken, echo refused; binary and the COM port option
        // answer our own requests and are not answered again.
        QCOMPARE(link.TakeReplies(), bytes({IAC, DO, 3, IAC, WILL, 3, IAC, DONT, 1}));
        QVERIFY(link.ComPortAccepted());
        QVERIFY(!link.ComPortRefused());
        QVERIFY(link.BinaryIn());
        QVERIFY(link.BinaryOut());
        const QList<TelnetLink::ComPortAnswer> answers = link.TakeAnswers();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).command, quint8(107));
        QCOMPARE(answers.at(0).value, bytes({0}));
        // The same requests again change nothing and get no answer: no negotiation loop.
        QCOMPARE(link.Feed(serverHello), QByteArray());
        QCOMPARE(link.TakeReplies(), bytes({IAC, DONT, 1}));
    }

    void refusesOptionsItDoesNotKnow() {
        TelnetLink link;
        link.Start();
        link.Feed(bytes({IAC, DO, 24, IAC, WILL, 31, IAC, DONT, 44}));
        QCOMPARE(link.TakeReplies(), bytes({IAC, WONT, 24, IAC, DONT, 31}));
        QVERIFY(link.ComPortRefused());
        QVERIFY(!link.ComPortAccepted());
    }

    void aServerThatTurnsBinaryOffIsAnswered() {
        TelnetLink link;
        link.Start();
        link.Feed(bytes({IAC, DO, 0, IAC, WILL, 0}));
        QCOMPARE(link.TakeReplies(), QByteArray());
        link.Feed(bytes({IAC, WONT, 0, IAC, DONT, 0}));
        QCOMPARE(link.TakeReplies(), bytes({IAC, DONT, 0, IAC, WONT, 0}));
        QVERIFY(!link.BinaryIn());
        QVERIFY(!link.BinaryOut());
    }

    void lineDataComesThroughAndTelnetStaysOut_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("doubled 0xFF")
            << bytes({2, 'A', IAC, IAC, 3, 0x41}) << bytes({2, 'A', 255, 3, 0x41});
        QTest::newRow("two 0xFF") << bytes({IAC, IAC, IAC, IAC}) << bytes({255, 255});
        QTest::newRow("commands between data")
            << bytes({2, IAC, 241, 'A', IAC, 249, 3, IAC, 242, 'x'}) << bytes({2, 'A', 3, 'x'});
        QTest::newRow("negotiation between data")
            << bytes({'a', IAC, WILL, 3, 'b', IAC, DO, 3, 'c'}) << QByteArray("abc");
        QTest::newRow("subnegotiation between data")
            << bytes({'a', IAC, SB, 44, 107, IAC, IAC, IAC, SE, 'b'}) << QByteArray("ab");
        QTest::newRow("NUL and CR in binary")
            << bytes({0, 13, 0, 13, 10}) << bytes({0, 13, 0, 13, 10});
    }
    void lineDataComesThroughAndTelnetStaysOut() {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, data);
        TelnetLink whole;
        whole.Start();
        whole.Feed(serverHello);
        whole.TakeReplies();
        QCOMPARE(whole.Feed(wire), data);
        TelnetLink split;
        split.Start();
        split.Feed(serverHello);
        QCOMPARE(feedBytewise(split, wire), data);
    }

    void subnegotiationValuesLoseTheirDoubling() {
        TelnetLink link;
        link.Start();
        link.Feed(serverHello);
        link.TakeAnswers();
        // The baud rate 16777215 is 00 FF FF FF: each 0xFF doubled on the wire.
        const QByteArray wire = bytes({IAC, SB, 44, 101, 0, IAC, IAC, IAC, IAC, IAC, IAC, IAC, SE});
        QCOMPARE(feedBytewise(link, wire), QByteArray());
        const QList<TelnetLink::ComPortAnswer> answers = link.TakeAnswers();
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.at(0).command, quint8(101));
        QCOMPARE(answers.at(0).value, bytes({0, 255, 255, 255}));
    }

    void outgoingDataAndCommandsDoubleTheirFF() {
        TelnetLink link;
        link.Start();
        link.Feed(serverHello);
        QCOMPARE(link.EncodeData(bytes({2, 'q', 255, 3, 255})),
                 bytes({2, 'q', IAC, IAC, 3, IAC, IAC}));
        QCOMPARE(link.EncodeData(bytes({13, 0})), bytes({13, 0}));
        QCOMPARE(TelnetLink::ComPortCommand(1, bytes({0, 0, 0xFF, 0})),
                 bytes({IAC, SB, 44, 1, 0, 0, IAC, IAC, 0, IAC, SE}));
    }

    void withoutBinaryCrCarriesANul() {
        TelnetLink link; // nothing negotiated: the network virtual terminal's rules
        QCOMPARE(link.EncodeData(bytes({2, 13, 3})), bytes({2, 13, 0, 3}));
        QCOMPARE(link.Feed(bytes({2, 13, 0, 3, 13, 10})), bytes({2, 13, 3, 13, 10}));
    }

    void networkPortNames_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("telnet");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("name");
        QTest::newRow("ipv4 raw") << "tcp://127.0.0.1:7000" << true << false << "127.0.0.1" << 7000
                                  << "127.0.0.1:7000";
        QTest::newRow("name telnet") << "rfc2217://unit-7.lab.example:2217" << true << true
                                     << "unit-7.lab.example" << 2217 << "unit-7.lab.example:2217";
        QTest::newRow("ipv6") << "rfc2217://[::1]:4001" << true << true << "::1" << 4001
                              << "[::1]:4001";
        QTest::newRow("no port") << "tcp://127.0.0.1" << false << false << "" << 0 << "";
        QTest::newRow("port 0") << "tcp://127.0.0.1:0" << false << false << "" << 0 << "";
        QTest::newRow("port too big") << "tcp://127.0.0.1:65536" << false << false << "" << 0 << "";
        QTest::newRow("ipv6 without brackets")
            << "tcp://::1:4001" << false << false << "" << 0 << "";
        QTest::newRow("bad ipv6") << "tcp://[1::2::3]:4001" << false << false << "" << 0 << "";
        QTest::newRow("path") << "tcp://127.0.0.1:7000/x" << false << false << "" << 0 << "";
        QTest::newRow("user") << "tcp://me@127.0.0.1:7000" << false << false << "" << 0 << "";
        QTest::newRow("empty host") << "rfc2217://:7000" << false << false << "" << 0 << "";
        QTest::newRow("blank") << "tcp://127.0.0.1: 7000" << false << false << "" << 0 << "";
    }
    void networkPortNames() {
        QFETCH(QString, device);
        QFETCH(bool, ok);
        QVERIFY(IsNetworkDevice(device));
        NetTarget target;
        QString error;
        QCOMPARE(ParseNetTarget(device, target, error), ok);
        if (!ok) {
            QVERIFY2(error.contains(QLatin1Char('"') + device + QLatin1Char('"')),
                     qPrintable(error));
            return;
        }
        QFETCH(bool, telnet);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, name);
        QCOMPARE(target.mode == NetTarget::Mode::Rfc2217, telnet);
        QCOMPARE(target.host, host);
        QCOMPARE(int(target.port), port);
        QCOMPARE(target.Name(), name);
    }

    void localDevicesAreNoNetworkPorts() {
        QVERIFY(!IsNetworkDevice(QStringLiteral("/dev/ttyUSB0")));
        QVERIFY(!IsNetworkDevice(QStringLiteral("COM3")));
        QVERIFY(!IsNetworkDevice(QStringLiteral("./tcp://x:1")));
    }

    // A subnegotiation may be as long as the bound and no longer: past it the link takes
    // nothing more, however the bytes are split.
    void anOverlongSubnegotiationIsAProtocolError() {
        const QByteArray head = bytes({IAC, SB, 44, 106});
        TelnetLink fits;
        QCOMPARE(fits.Feed(head + QByteArray(TelnetLink::MaxSubnegotiation - 2, 'x') +
                           bytes({IAC, SE}) + "data"),
                 QByteArray("data"));
        QCOMPARE(fits.ProtocolError(), QString());
        QCOMPARE(fits.TakeAnswers().size(), 1);
        TelnetLink overlong;
        QCOMPARE(feedBytewise(overlong, head + QByteArray(TelnetLink::MaxSubnegotiation - 1, 'x') +
                                            bytes({IAC, SE}) + "data"),
                 QByteArray());
        QCOMPARE(overlong.ProtocolError(), QStringLiteral("a subnegotiation longer than 64 bytes"));
        QVERIFY(overlong.TakeAnswers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTelnetLink)
#include "tst_telnetlink.moc"
