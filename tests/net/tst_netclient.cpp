// The network port against servers that misbehave, each scripted on loopback by the test, and
// against the real ser2net for what it does itself: kxpz-run's lines, exit status and memory,
// and the COM port codes that every setting of the menus puts on the wire.

#include "FrameTable.h"
#include "MSComm.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "ScriptedServer.h"
#include "Ser2Net.h"
#include "SessionLog.h"
#include "frmMain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>

namespace {

// The resident memory of a process, in KiB (0 once it is gone).
qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

struct Run {
    int exitCode = -1;
    qint64 ms = 0;
    qint64 growthKiB = 0; // the most resident memory grew past what it was after the open
    QByteArray out, err;
    // The lines without their time stamps.
    QList<QByteArray> texts() const {
        QList<QByteArray> all;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                all << line.mid(line.indexOf(' ') + 1);
        return all;
    }
    // The bytes of every RD: line, in order.
    QByteArray received() const {
        QByteArray all;
        for (const QByteArray &text : texts())
            if (text.startsWith("RD:"))
                all += QByteArray::fromHex(text.mid(3).replace(' ', ""));
        return all;
    }
    QByteArray firstReception() const {
        for (const QByteArray &text : texts())
            if (text.startsWith("RD:"))
                return QByteArray::fromHex(text.mid(3).replace(' ', ""));
        return {};
    }
};

// Runs kxpz-run to its end while this process's event loop plays the server, and follows its
// resident memory from the open on.
// watch, if given, sees the output so far at each turn.
Run runKxpz(const QStringList &arguments, int timeoutMs = 30000,
            const std::function<void(const QByteArray &)> &watch = {}) {
    QProcess p;
    // Under AddressSanitizer freed memory is held back in its quarantine (256 MiB), which would
    // count as the program's own; without it the figure is the program's again. Set whether or
    // not the caller set options of its own (a program built without it ignores the variable).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (options.isEmpty() ? QString() : options + u':') +
                           QStringLiteral("quarantine_size_mb=0"));
    p.setProcessEnvironment(environment);
    Run r;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KXPZ_RUN_PATH), arguments);
    if (!p.waitForStarted(5000))
        return r;
    qint64 base = 0;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        r.out += p.readAllStandardOutput();
        if (watch)
            watch(r.out);
        const qint64 now = residentKiB(p.processId());
        if (base == 0 && r.out.contains(" Open "))
            base = now;
        if (base > 0 && now > 0)
            r.growthKiB = qMax(r.growthKiB, now - base);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
        r.exitCode = -2;
    } else {
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.ms = clock.elapsed();
    r.out += p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

constexpr qint64 MemoryBoundKiB = 64 * 1024;

// A flood of line data that holds no 0xFF and no frame: printable bytes in a known order.
QByteArray floodPattern() {
    QByteArray p;
    for (int i = 0; i < 64 * 1024; ++i)
        p += char(0x20 + i % 95);
    return p;
}

} // namespace

class TestNetClient : public QObject {
    Q_OBJECT
private slots:
    // A server that sends as fast as it is read: memory stays bounded, the listen ends on
    // time, and what is shown is the server's stream from its first byte, none lost.
    void aFloodIsHeldBackByTcp_data() {
        QTest::addColumn<bool>("telnet");
        QTest::newRow("raw") << false;
        QTest::newRow("rfc2217") << true;
    }
    void aFloodIsHeldBackByTcp() {
        QFETCH(bool, telnet);
        ScriptedServer server(telnet ? ScriptedServer::Manner::Telnet
                                     : ScriptedServer::Manner::Raw);
        const QByteArray pattern = floodPattern();
        if (telnet)
            server.heardCommand = [&](quint8 code, const QByteArray &value) {
                if (code == 5 && value == QByteArray(1, 11)) // RTS on: the open is complete
                    server.flood(pattern);
            };
        else
            server.connected = [&](QTcpSocket &) { server.flood(pattern); };
        const Run r = runKxpz({"--port", server.url(), "listen 4s"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.ms < 15000, QByteArray::number(r.ms).constData());
        QVERIFY2(r.growthKiB < MemoryBoundKiB, QByteArray::number(r.growthKiB).constData());
        const QByteArray shown = r.received();
        qInfo("sent %lld, shown %lld bytes; resident memory grew by %lld KiB", server.flooded,
              qint64(shown.size()), r.growthKiB);
        QVERIFY2(shown.size() > 100000, QByteArray::number(shown.size()).constData());
        QVERIFY(shown.size() <= server.flooded);
        QByteArray expected;
        while (expected.size() < shown.size())
            expected += pattern;
        QVERIFY(shown == expected.left(shown.size()));
        QVERIFY2(r.out.contains("exit status 0"), r.out.right(300).constData());
    }

    // A subnegotiation that never ends is a protocol error, during the open or after it.
    void anEndlessSubnegotiationIsAProtocolError_data() {
        QTest::addColumn<bool>("duringOpen");
        QTest::newRow("during the open") << true;
        QTest::newRow("while open") << false;
    }
    void anEndlessSubnegotiationIsAProtocolError() {
        QFETCH(bool, duringOpen);
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        const QByteArray endless = QByteArray("\xff\xfa\x2c\x6a", 4) + QByteArray(4096, 'x');
        if (duringOpen)
            server.connected = [&](QTcpSocket &) { server.flood(endless); };
        else
            server.heardCommand = [&](quint8 code, const QByteArray &value) {
                if (code == 5 && value == QByteArray(1, 11))
                    server.flood(endless);
            };
        const Run r = runKxpz({"--port", server.url(), "listen 10s"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.ms < 8000, QByteArray::number(r.ms).constData());
        QVERIFY2(r.growthKiB < MemoryBoundKiB, QByteArray::number(r.growthKiB).constData());
        const QByteArray why = "The connection to " + server.name().toLatin1() +
                               " was closed: the server broke the telnet protocol: a "
                               "subnegotiation longer than 64 bytes";
        QCOMPARE(r.err, (duringOpen ? "kxpz-run: cannot open " + server.url().toLatin1() + ": "
                                    : QByteArray("kxpz-run: port lost: ")) +
                            why + '\n');
        QVERIFY(r.received().isEmpty());
    }

    // Answers that nobody asked for, without end, during the open: none kept, and the open
    // fails at its deadline as for a server that never confirms.
    void unaskedAnswersAreNotKept() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.answering = false;
        server.connected = [&](QTcpSocket &) {
            QByteArray answers;
            for (int i = 0; i < 4096; ++i)
                answers += ScriptedServer::ComPort(113, QByteArray(1, char(i % 100)));
            server.flood(answers);
        };
        const Run r = runKxpz({"--port", server.url(), "Read"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.ms > 4000 && r.ms < 12000, QByteArray::number(r.ms).constData());
        QVERIFY2(r.growthKiB < MemoryBoundKiB, QByteArray::number(r.growthKiB).constData());
        QCOMPARE(r.err, "kxpz-run: cannot open " + server.url().toLatin1() + ": " +
                            server.name().toLatin1() +
                            " did not confirm the baud rate 9600 within 5 s\n");
    }

    // A server that flips an option without end and reads nothing of our replies.
    void aServerThatDoesNotReadLosesTheConnection() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code == 5 && value == QByteArray(1, 11)) {
                server.stopReading();
                server.flipOptions();
            }
        };
        const Run r = runKxpz({"--port", server.url(), "listen 20s"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.ms < 18000, QByteArray::number(r.ms).constData());
        QVERIFY2(r.growthKiB < MemoryBoundKiB, QByteArray::number(r.growthKiB).constData());
        QCOMPARE(r.err, "kxpz-run: port lost: The connection to " + server.name().toLatin1() +
                            " was closed: the server does not read what is sent to it\n");
    }

    // The server's own words when it sends a line of text and closes: quoted in the error. Over
    // rfc2217 nothing before the open's end is the line's; raw, the line is still traffic.
    void theServersOwnWordsAreQuoted() {
        ScriptedServer telnet(ScriptedServer::Manner::Silent);
        telnet.greeting = "Port already in use\r\n";
        telnet.closeAfterGreeting = true;
        Run r = runKxpz({"--port", telnet.url(), "Read"});
        QCOMPARE(r.exitCode, 5); // the unit is busy
        QCOMPARE(r.err, "kxpz-run: cannot open " + telnet.url().toLatin1() +
                            ": the unit is busy: held by another program (the server said "
                            "\"Port already in use\")\n");

        ScriptedServer raw(ScriptedServer::Manner::Raw);
        raw.greeting = "Device open failure: Value or file not found\r\n";
        raw.closeAfterGreeting = true;
        r = runKxpz({"--port", raw.url(), "Read"});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.received(), raw.greeting);
        QCOMPARE(r.err, "kxpz-run: port lost: The connection to " + raw.name().toLatin1() +
                            " was closed by the server: \"Device open failure: Value or file "
                            "not found\"\n");
        QVERIFY2(!r.out.contains("Outcome"), r.out.constData()); // not read as an answer
    }

    // Line and modem state reports become lines of their own; a banner before the open is
    // not glued to the first reception.
    void lineStateAndBanner() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.greeting = "Welcome to the device server\r\n";
        server.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code != 5 || value != QByteArray(1, 11))
                return;
            QTimer::singleShot(200, &server, [&] {
                server.send(ScriptedServer::ComPort(106, QByteArray(1, 0x08)) + // framing
                            ScriptedServer::ComPort(106, QByteArray(1, 0x60)) + // nothing wrong
                            ScriptedServer::ComPort(107, QByteArray(1, 0x0A)) + // CD, DSR off
                            ScriptedServer::ComPort(107, QByteArray(1, char(0xB0))) + // no change
                            QByteArray("\x02"
                                       "A12\x03",
                                       5));
            });
        };
        const Run r = runKxpz({"--port", server.url(), "listen 1s"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> texts = r.texts();
        QVERIFY2(texts.contains("Line state : framing error"), r.out.constData());
        QVERIFY2(texts.contains("Modem state : carrier detect and DSR dropped"), r.out.constData());
        QCOMPARE(r.out.count("state : "), 2);
        QCOMPARE(r.firstReception(), QByteArray("\x02"
                                                "A12\x03",
                                                5));

        // The same report in jsonl is an event of its own.
        ScriptedServer again(ScriptedServer::Manner::Telnet);
        again.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code == 5 && value == QByteArray(1, 11))
                again.send(ScriptedServer::ComPort(106, QByteArray(1, 0x14))); // parity, break
        };
        const Run j = runKxpz({"--port", again.url(), "--format", "jsonl", "listen 500ms"});
        QCOMPARE(j.exitCode, 0);
        QVERIFY2(j.out.contains(R"("event":"line")") &&
                     j.out.contains(R"("text":"Line state : parity error, break")"),
                 j.out.constData());
    }

    // A server that floods line state reports: the first is shown at once, its identical
    // repeats at most once a second with their count, and no report is lost from the counts
    // by kind in the Summary, the jsonl summary and the JUnit report. --fail-on-line-errors
    // fails the step in which they came.
    void lineErrorFloodIsGatheredAndCounted_data() {
        QTest::addColumn<bool>("jsonl");
        QTest::addColumn<bool>("failOn");
        QTest::newRow("text") << false << false;
        QTest::newRow("text, --fail-on-line-errors") << false << true;
        QTest::newRow("jsonl") << true << false;
    }
    void lineErrorFloodIsGatheredAndCounted() {
        QFETCH(bool, jsonl);
        QFETCH(bool, failOn);
        constexpr qint64 flood = 40000;
        const QByteArray framing = ScriptedServer::ComPort(106, QByteArray(1, 0x08));
        QByteArray pattern;
        for (int i = 0; i < 1000; ++i)
            pattern += framing;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code != 5 || value != QByteArray(1, 11))
                return;
            server.send(ScriptedServer::ComPort(106, QByteArray(1, 0x04)) + // parity
                        ScriptedServer::ComPort(106, QByteArray(1, 0x12)) + // overrun, break
                        ScriptedServer::ComPort(106, QByteArray(1, 0x60))); // nothing wrong
            server.flood(pattern, flood * framing.size());
        };
        QTemporaryDir dir;
        const QString report = dir.filePath("r.xml");
        QStringList arguments{"--port", server.url(), "--junit", report};
        if (jsonl)
            arguments << "--format"
                      << "jsonl";
        if (failOn)
            arguments << "--fail-on-line-errors";
        const Run r = runKxpz(arguments << "listen 4s"
                                        << "pause 10ms");
        QCOMPARE(server.flooded, flood * framing.size());
        QCOMPARE(r.exitCode, failOn ? 1 : 0);

        // The framing error lines: the first alone, the rest gathered, each count once.
        const QString gathered = QStringLiteral("Line state : framing error (") + QChar(0xD7);
        QList<QString> lines;
        for (const QByteArray &text : jsonl ? r.out.split('\n') : r.texts()) {
            QString line = QString::fromUtf8(text);
            if (jsonl) {
                const QJsonObject o = QJsonDocument::fromJson(text).object();
                if (o.value("event") != "line")
                    continue;
                line = o.value("text").toString();
            }
            if (line.startsWith("Line state : framing error"))
                lines << line;
        }
        QVERIFY2(lines.size() >= 2 && lines.size() <= 6, r.out.left(4000).constData());
        QCOMPARE(lines.first(), QStringLiteral("Line state : framing error"));
        qint64 counted = 1;
        for (const QString &line : lines.mid(1)) {
            // "(×4,812 in 1.0 s)": a count, and the time since the line before, to the tenth.
            QVERIFY2(line.startsWith(gathered) && line.endsWith(QLatin1String(" s)")),
                     qPrintable(line));
            const QStringList parts = line.mid(gathered.size()).chopped(3).split(" in ");
            QCOMPARE(parts.size(), 2);
            bool number = false;
            counted += QString(parts.at(0)).remove(QLatin1Char(',')).toLongLong(&number);
            QVERIFY2(number && parts.at(1).size() == 3 && parts.at(1).at(1) == QLatin1Char('.'),
                     qPrintable(line));
        }
        QCOMPARE(counted, flood);
        if (!jsonl) {
            QVERIFY2(r.texts().contains("Line state : parity error"), r.out.constData());
            QVERIFY2(r.texts().contains("Line state : overrun, break"), r.out.constData());
        }

        const QByteArray kinds = "40000 framing, 1 parity, 1 overrun, 1 break";
        if (jsonl) {
            QVERIFY2(r.out.contains("\"lineErrors\":{\"break\":1,\"framing\":40000,"
                                    "\"overrun\":1,\"parity\":1}"),
                     r.out.right(2000).constData());
        } else {
            QVERIFY2(r.out.contains(" given up with DLE), line errors " + kinds + ", exit status " +
                                    QByteArray::number(r.exitCode) + "\n"),
                     r.out.right(2000).constData());
        }
        QFile xml(report);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        QVERIFY2(xml.readAll().contains("<property name=\"lineErrors\" value=\"" + kinds + "\"/>"),
                 qPrintable(report));
        if (failOn)
            QVERIFY2(r.err.contains("kxpz-run: failed: argument 1: listen 4s: the line reported "
                                    "errors: 40000 framing, 1 parity, 1 overrun, 1 break\n"),
                     r.err.constData());
    }

    // In the window a line state report is a monitor line and a session log line; the port
    // stays open.
    void lineStateInTheWindowAndTheLog() {
        RecordingSeam seam;
        QTemporaryDir dir;
        Record::SessionLog log;
        QVERIFY(log.Open(dir.filePath("s.log")));
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        frmMain window(QMap<qint16, QString>{{1, server.url()}});
        window.SetSessionLog(&log);
        window.show();
        window.menCommNo.at(0)->trigger();
        QVERIFY2(window.MSComm1.PortOpen(), qPrintable(window.labMessage->text()));
        server.send(ScriptedServer::ComPort(106, QByteArray(1, 0x0A))); // framing, overrun
        QTRY_VERIFY(window.txtMonitor->toPlainText().endsWith(
            QStringLiteral("\nLine state : framing error, overrun")));
        QVERIFY(window.MSComm1.PortOpen());
        log.Close();
        QFile file(dir.filePath("s.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();
        QVERIFY2(logged.contains(" Line state : framing error, overrun\n"), logged.constData());
        QCOMPARE(seam.boxes.size(), 0);
    }

    // While the server has suspended our sending nothing goes out; the send goes on at the
    // resume, and its "SD:" line is shown then, or the command ends while the line is held, fails
    // with that reason, and the frame never goes.
    void flowControlSuspendHoldsTheSend_data() {
        QTest::addColumn<bool>("resumed");
        QTest::newRow("resumed after 400 ms") << true;
        QTest::newRow("never resumed") << false;
    }
    void flowControlSuspendHoldsTheSend() {
        QFETCH(bool, resumed);
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        QElapsedTimer suspendedFor;
        qint64 frameAfter = -1;
        const QByteArray read = FrameTable().at(0).frameBcc1;
        server.heardCommand = [&](quint8 code, const QByteArray &value) {
            if (code != 5 || value != QByteArray(1, 11))
                return;
            server.send(ScriptedServer::ComPort(108, {}));
            suspendedFor.start();
            if (resumed)
                QTimer::singleShot(400, &server,
                                   [&] { server.send(ScriptedServer::ComPort(109, {})); });
        };
        server.heard = [&](const QByteArray &bytes) {
            if (bytes.contains(read)) {
                frameAfter = suspendedFor.elapsed();
                server.send(QByteArray(1, '\x06'));
            }
        };
        const Run r = runKxpz({"--port", server.url(), "pause 100ms", "Read", "expect ACK"});
        // The time of a line: its stamp's milliseconds of the day.
        const auto msOf = [&](const QByteArray &text) {
            for (const QByteArray &line : r.out.split('\n'))
                if (line.mid(line.indexOf(' ') + 1).startsWith(text))
                    return QTime::fromString(QString::fromLatin1(line.mid(11, 12)),
                                             QStringLiteral("HH:mm:ss.zzz"))
                        .msecsSinceStartOfDay();
            return -1;
        };
        if (resumed) {
            QCOMPARE(r.exitCode, 0);
            QVERIFY2(frameAfter >= 350, QByteArray::number(frameAfter).constData());
            QCOMPARE(r.out.count(" SD:"), 1);
            const int shownAfter = msOf("SD:") - msOf("Step 2 ");
            QVERIFY2(shownAfter >= 200, r.out.constData());
        } else {
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(frameAfter, qint64(-1));
            QVERIFY2(!r.out.contains(" SD:"), r.out.constData());
            QVERIFY2(r.texts().contains("Expect : FAILED, wanted ACK, got failure (the server "
                                        "held the line (flow control suspended) for 1.0 s)"),
                     r.out.constData());
            // Without an expect the command's failure names it too.
            ScriptedServer again(ScriptedServer::Manner::Telnet);
            again.heardCommand = [&](quint8 code, const QByteArray &value) {
                if (code == 5 && value == QByteArray(1, 11))
                    again.send(ScriptedServer::ComPort(108, {}));
            };
            const Run j = runKxpz({"--port", again.url(), "pause 100ms", "Read"});
            QCOMPARE(j.exitCode, 1);
            QVERIFY2(j.err.contains("argument 2: Read: the command failed: the server held the "
                                    "line (flow control suspended) for 1.0 s\n"),
                     j.err.constData());
        }
    }

    // The COM port codes of every setting that the menus offer, byte for byte on the wire.
    void everyMenuSettingHasItsCode_data() {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("value");
        const QByteArray bauds[] = {
            QByteArray("\x00\x00\x04\xb0", 4), QByteArray("\x00\x00\x09\x60", 4),
            QByteArray("\x00\x00\x12\xc0", 4), QByteArray("\x00\x00\x25\x80", 4),
            QByteArray("\x00\x00\x4b\x00", 4)};
        const char *baudNames[] = {"1200", "2400", "4800", "9600", "19200"};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("baud %s", baudNames[i]) << "menBaudrateValue" << i << 1 << bauds[i];
        QTest::newRow("7 bits") << "menBitlengthValue" << 0 << 2 << QByteArray(1, 7);
        QTest::newRow("8 bits") << "menBitlengthValue" << 1 << 2 << QByteArray(1, 8);
        QTest::newRow("even") << "menParityValue" << 0 << 3 << QByteArray(1, 3);
        QTest::newRow("odd") << "menParityValue" << 1 << 3 << QByteArray(1, 2);
        QTest::newRow("none") << "menParityValue" << 2 << 3 << QByteArray(1, 1);
        QTest::newRow("1 stop bit") << "menStopbitValue" << 0 << 4 << QByteArray(1, 1);
        QTest::newRow("2 stop bits") << "menStopbitValue" << 1 << 4 << QByteArray(1, 2);
    }
    void everyMenuSettingHasItsCode() {
        QFETCH(QString, group);
        QFETCH(int, index);
        QFETCH(int, command);
        QFETCH(QByteArray, value);
        RecordingSeam seam;
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        frmMain window(QMap<qint16, QString>{{1, server.url()}});
        window.show();
        window.menCommNo.at(0)->trigger();
        QVERIFY2(window.MSComm1.PortOpen(), qPrintable(window.labMessage->text()));
        server.commands.clear();
        const MenuGroup *menu = group == "menBaudrateValue"    ? &window.menBaudrateValue
                                : group == "menBitlengthValue" ? &window.menBitlengthValue
                                : group == "menParityValue"    ? &window.menParityValue
                                                               : &window.menStopbitValue;
        menu->at(index)->trigger(); // close, open, confirm
        QVERIFY2(window.MSComm1.PortOpen(), qPrintable(window.labMessage->text()));
        QByteArray sent;
        for (const ScriptedServer::Command &c : server.commands)
            if (c.code == command)
                sent = c.value;
        QCOMPARE(sent, value);
        QCOMPARE(seam.boxes.size(), 0);
    }

    // The line goes away 30 ms into an answer: what came is shown as the RD: line before the
    // loss, and the run ends with exit status 3.
    void aDyingLineShowsItsLastBytes_data() {
        QTest::addColumn<int>("kind"); // 0 local pseudo-terminal, 1 ser2net raw, 2 rfc2217
        QTest::newRow("local pty") << 0;
        QTest::newRow("ser2net raw") << 1;
        QTest::newRow("ser2net rfc2217") << 2;
    }
    void aDyingLineShowsItsLastBytes() {
        QFETCH(int, kind);
        PtyPair pty;
        ::fcntl(pty.master(), F_SETFD, FD_CLOEXEC); // or its close would not reach kxpz-run
        Ser2Net server;
        QString error;
        if (kind > 0)
            QVERIFY2(server.start(kind == 1 ? Ser2Net::Mode::Raw : Ser2Net::Mode::Rfc2217,
                                  pty.slavePath(), 0, error),
                     qPrintable(error));
        const QByteArray last("\x02"
                              "ACar");
        QByteArray heard;
        QTimer unit;
        QObject::connect(&unit, &QTimer::timeout, [&] {
            if (!pty.ok())
                return;
            heard += pty.read(0, 0);
            if (!heard.contains(FrameTable().at(0).frameBcc1))
                return;
            unit.stop();
            pty.write(last);
            QTimer::singleShot(30, [&] {
                if (kind == 0)
                    pty.closeMaster();
                else
                    server.kill();
            });
        });
        unit.start(5);
        const Run r =
            runKxpz({"--port", kind == 0 ? pty.slavePath() : server.url(), "Read", "Read"});
        QCOMPARE(r.exitCode, 3);
        const QList<QByteArray> texts = r.texts();
        const qsizetype shown = texts.indexOf("RD:" + last.toHex(' ').toUpper());
        qsizetype lost = -1;
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (texts.at(i).startsWith("Port lost : "))
                lost = i;
        QVERIFY2(shown >= 0 && lost > shown, r.out.constData());
        QVERIFY2(r.err.startsWith("kxpz-run: port lost: "), r.err.constData());
    }

    // The habits of other RFC 2217 servers, as their users have reported them: with each, a
    // Read is answered and met by expect A, and a data frame that the unit sends on its own is
    // answered ACK, once.
    void habitsOfOtherServers_data() {
        QTest::addColumn<int>("habit");
        QTest::newRow("no PURGE-DATA answer") << 0;
        QTest::newRow("SET-CONTROL always answered with one fixed value") << 1;
        QTest::newRow("no NOTIFY-MODEMSTATE") << 2;
        QTest::newRow("a banner before the negotiation") << 3;
        QTest::newRow("data before any negotiation") << 4;
        QTest::newRow("answers slower than 3 s") << 5;
        QTest::newRow("a 0xFF block check, doubled as IAC IAC") << 6;
    }
    void habitsOfOtherServers() {
        QFETCH(int, habit);
        // The unit's frame "A" with its one-byte block check; with 0xBD as its data the check
        // is 0xFF.
        const auto frame = [](const QByteArray &data) {
            QByteArray f = "\x02"
                           "A" +
                           data + "\x03";
            char bcc = 0;
            for (qsizetype i = 1; i < f.size(); ++i)
                bcc = char(bcc ^ f.at(i));
            return f + bcc;
        };
        const QByteArray answer = habit == 6 ? frame("\xBD") : frame("12");
        const QByteArray dataFrame = habit == 6 ? frame("\xBD") : frame("34");
        if (habit == 6)
            QCOMPARE(quint8(answer.back()), quint8(0xFF));
        const QByteArray read = FrameTable().at(0).frameBcc1;

        ScriptedServer server(ScriptedServer::Manner::Telnet);
        switch (habit) {
        case 0:
            server.unanswered = {12};
            break;
        case 1:
            server.answerFor = [](quint8 code, const QByteArray &value) {
                return code == 5 ? QByteArray(1, 1) : value;
            };
            break;
        case 3:
            server.banner = "Welcome to the device server\r\n";
            break;
        case 4:
            server.banner = frame("99");
            break;
        case 5:
            server.answerDelayMs = 3200;
            break;
        default:
            break; // 2: the scripted server sends no modem state; 6: the frames above
        }
        QByteArray line; // what reached the line: the client's bytes, telnet taken out
        server.heard = [&](const QByteArray &bytes) {
            line += bytes;
            if (line.endsWith(ScriptedServer::Escaped(read)) || line.endsWith(read)) {
                server.send(ScriptedServer::Escaped(answer));
                QTimer::singleShot(300, &server,
                                   [&] { server.send(ScriptedServer::Escaped(dataFrame)); });
            }
        };
        const Run r = runKxpz({"--port", server.url(), "Read", "expect A", "listen 1 frames 6s"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.texts().contains("Expect : met, A"), r.out.constData());
        QVERIFY2(r.out.contains(" Listen : 1 data frames answered, 0 given up with DLE, in "),
                 r.out.constData());
        // The frames as the unit sent them, 0xFF single again.
        QCOMPARE(r.received(), answer + dataFrame);
        // The Read frame went once, and the data frame got one ACK.
        const qsizetype at = server.wire.indexOf(read);
        QVERIFY2(at >= 0, server.wire.toHex(' ').constData());
        QCOMPARE(server.wire.count(read), 1);
        QCOMPARE(server.wire.mid(at + read.size()).count('\x06'), 1);
    }

    // A server whose answers come later than the open may wait: the open ends with the
    // setting it did not confirm, and nothing is sent.
    void answersLaterThanTheOpenWaits() {
        ScriptedServer server(ScriptedServer::Manner::Telnet);
        server.answerDelayMs = 6000;
        const Run r = runKxpz({"--port", server.url(), "Read", "expect A"});
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.err, "kxpz-run: cannot open " + server.url().toLatin1() + ": " +
                            server.name().toLatin1() +
                            " did not confirm the baud rate 9600 within 5 s\n");
        QVERIFY(!server.wire.contains(FrameTable().at(0).frameBcc1));
    }

    // The real ser2net: a port that another client holds, and its banner, which is not the
    // line's.
    void ser2netPortInUseAndBanner() {
        PtyPair pty;
        Ser2Net server;
        QString error;
        QVERIFY2(server.start(Ser2Net::Mode::Rfc2217, pty.slavePath(), 0, error,
                              {QStringLiteral("banner: \"Hello from the banner\\r\\n\"")}),
                 qPrintable(error));
        // The unit speaks once the port is open (what came before is not the line's).
        bool spoke = false;
        Run r = runKxpz({"--port", server.url(), "listen 3s"}, 30000, [&](const QByteArray &out) {
            if (!spoke && out.contains(" Open ")) {
                spoke = true;
                pty.write(QByteArray("\x02"
                                     "A12\x03",
                                     5));
            }
        });
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.firstReception(), QByteArray("\x02"
                                                "A12\x03",
                                                5));

        QTcpSocket holder;
        holder.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(holder.waitForConnected(3000));
        QTest::qWait(300);
        r = runKxpz({"--port", server.url(), "Read"});
        QCOMPARE(r.exitCode, 5); // the unit is busy
        QCOMPARE(r.err, "kxpz-run: cannot open " + server.url().toLatin1() +
                            ": the unit is busy: held by another program (the server said "
                            "\"Port already in use\")\n");
        QVERIFY(r.texts().contains(
            "Summary : 0 of 1 steps run, 0 expectations met, 0 failed, 0 sends, 0 NAKs "
            "received, 0 data frames answered (0 given up with DLE), line errors 0 framing, 0 "
            "parity, 0 overrun, 0 break, exit status 5"));

        // --wait tries again until the other client lets go, then runs.
        QTimer::singleShot(1500, &holder, [&] { holder.disconnectFromHost(); });
        r = runKxpz({"--port", server.url(), "--wait", "20s", "Read"});
        QCOMPARE(r.exitCode, 1); // opened; no unit answers behind this server
        QVERIFY2(r.texts().contains(
                     "Waiting : " + server.url().toLatin1() +
                     ": the unit is busy: held by another program (the server said \"Port "
                     "already in use\"); waiting up to 20 s"),
                 r.out.constData());
        QVERIFY2(r.texts().contains("Open " + server.url().toLatin1() + " 9600,e,7,1"),
                 r.out.constData());
    }
};

QTEST_MAIN(TestNetClient)
#include "tst_netclient.moc"
