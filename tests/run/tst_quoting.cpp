// What kxpz-run's messages quote of a text from outside (a device string, a units file, a
// word of the command line, what a server said): at most about 80 characters, and every
// character that does not print escaped as the record escapes control bytes.

#include "RunProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// C1 controls: 0x9B is the one-byte CSI of some terminals, 0x85 a line break of others.
const QString Csi = QString(QChar(0x9B)) + "2J";

} // namespace

// The table test runs kxpz-run once per row and judges the exit status and standard error; the two
// tests after it cover jsonl output and words received over a socket. The long inputs have counts
// worked out so that the quoted part, fixed prefix included, is exactly 80 characters.
class TestQuoting : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other tests, so a temporary directory that could not be made stops them here
    // instead of showing up as odd message mismatches.
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Each message on standard error, whole, before anything is sent.
    void messages_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("units"); // a units file, when not empty
        // In these rows 3 goes with a port that cannot be opened and 2 with arguments or a units
        // file refused as malformed.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error"); // the start of standard error
        QTest::newRow("a C1 byte in a device")
            << QStringList{"--port", "/dev/kxpz-no-such" + Csi, "Read"} << QByteArray() << 3
            << QByteArray("kxpz-run: cannot open /dev/kxpz-no-such\\x9B2J: ");
        QTest::newRow("a C1 byte in the settings")
            << QStringList{"--port", "/dev/null", "--settings", "9600," + Csi + ",7,1", "Read"}
            << QByteArray() << 2
            << QByteArray("kxpz-run: bad --settings \"9600,\\x9B2J,7,1\": expected baud,");
        // The prefix usb:serial= has 11 characters, so 69 of the A's fill the 80, and the total
        // given is 11 + 100000 = 100011.
        QTest::newRow("a long usb identity")
            << QStringList{"--port", "usb:serial=" + QString(100000, u'A'), "Read"} << QByteArray()
            << 3
            << "kxpz-run: cannot open usb:serial=" + QByteArray(69, 'A') +
                   "... (100011 characters): no serial port has this identity (";
        // Without serial= the prefix is 4 characters: 4 + 76 = 80 shown, 100004 in all. The status
        // is 2, since the identity is refused for its form and not looked up.
        QTest::newRow("a long malformed identity")
            << QStringList{"--port", "usb:" + QString(100000, u'A'), "Read"} << QByteArray() << 2
            << "kxpz-run: bad port identity \"usb:" + QByteArray(76, 'A') +
                   "... (100004 characters)\": expected usb:serial=SERIAL";
        QTest::newRow("a long malformed URL")
            << QStringList{"--port", "tcp://" + QString(100000, u'h'), "Read"} << QByteArray() << 2
            << "kxpz-run: malformed network port \"tcp://" + QByteArray(74, 'h') +
                   "... (100006 characters)\": expected HOST:PORT";
        QTest::newRow("a C1 byte in a units file")
            << QStringList{"Read"}
            << QByteArray("/dev/kxpz-a id=left\n/dev/kxpz-b speed=\xC2\x85x\n") << 2
            << QByteArray("kxpz-run: UNITS line 2: \"speed=\\x85x\" is not settings=SETTINGS, "
                          "id=LABEL or answer-time=TIME (each at most once)\n");
        // The port stands in the message twice, as the unit's label and as the device that cannot
        // be opened, and both must be escaped.
        QTest::newRow("a terminal control in a unit's port")
            << QStringList{"Read"} << QByteArray("/dev/kxpz-no-such\x1B[2J\n") << 3
            << QByteArray("kxpz-run: [/dev/kxpz-no-such\\x1B[2J] cannot open "
                          "/dev/kxpz-no-such\\x1B[2J: ");
        QTest::newRow("a terminal control in a file's name")
            << QStringList{"--units", "DIR/no\x1B[2J", "Read"} << QByteArray() << 2
            << QByteArray("kxpz-run: cannot read the units file DIR/no\\x1B[2J: ");
        // Only the value is quoted and counted here, so all 80 characters are x's and the total is
        // 5000 without the id= before them.
        QTest::newRow("a long field in a units file")
            << QStringList{"Read"} << "/dev/kxpz-a id=" + QByteArray(5000, 'x') + '\n'
            << 2
            << "kxpz-run: UNITS line 1: bad id \"" + QByteArray(80, 'x') +
                   "... (5000 characters)\": expected 1 to 64";
        QTest::newRow("a C1 byte in a step")
            << QStringList{"--port", "/dev/null", "Re" + Csi + "ad"} << QByteArray() << 2
            << QByteArray("kxpz-run: step argument 1 (\"Re\\x9B2Jad\"): unknown command "
                          "\"Re\\x9B2Jad\"");
        QTest::newRow("a C1 byte in an unknown option")
            << QStringList{"--port", "/dev/null", "--x" + Csi, "Read"} << QByteArray() << 2
            << QByteArray("kxpz-run: unknown option '--x\\x9B2J'\n");
        QTest::newRow("a C1 byte in an option's value")
            << QStringList{"--port", "/dev/null", "--bcc", "1", "--format", Csi + "x"}
            << QByteArray() << 2 << QByteArray("kxpz-run: bad --format \"\\x9B2Jx\": expected");
    }
    void messages() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, units);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        // DIR and UNITS are placeholders for paths known only at run time; DIR has to be replaced
        // in the arguments as well, or the message would name another path.
        QByteArray expected = error.replace("DIR", dir.path().toUtf8());
        arguments.replaceInStrings("DIR", dir.path());
        if (!units.isEmpty()) {
            QFile file(dir.filePath("bench.units"));
            // The rows share one directory and one file name, so each row must overwrite what the
            // row before it left.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(units);
            file.close();
            // The option goes in front, so the row's own arguments, here the steps, still come
            // last.
            arguments = QStringList{"--units", file.fileName()} + arguments;
            expected.replace("UNITS", file.fileName().toUtf8());
        }
        const RunResult r = RunKxpz(arguments);
        QCOMPARE(r.exitCode, status);
        QVERIFY2(r.err.startsWith(expected), r.err.constData());
        // The comparison above sees only the start of the text; this bound catches a 100000
        // character input repeated further on.
        QVERIFY2(r.err.size() < 2000, QByteArray::number(r.err.size()).constData());
        // The cast matters where char is signed: bytes of 0x80 and above would be negative and
        // fail the test.
        for (const char c : r.err)
            QVERIFY2(quint8(c) >= 0x20 || c == '\n', r.err.constData());
        // The loop lets C1 controls through, because in UTF-8 both of their bytes are above 0x20;
        // they are looked for as pairs.
        QVERIFY2(!r.err.contains("\xC2\x9B") && !r.err.contains("\xC2\x85"), r.err.constData());
    }

    // In jsonl the messages (text, reason) are quoted the same way.
    void jsonlMessages() {
        const RunResult r =
            RunKxpz({"--port", "usb:serial=" + QString(100000, u'A'), "--format", "jsonl", "Read"});
        QCOMPARE(r.exitCode, 3);
        int errors = 0;
        for (const QByteArray &line : r.lines()) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            // A member that is absent reads as an empty string and passes, so events without text
            // or reason need no special case.
            QVERIFY2(o.value("text").toString().size() < 300, line.left(300).constData());
            QVERIFY2(o.value("reason").toString().size() < 300, line.left(300).constData());
            errors += o.value("event") == QLatin1String("error");
        }
        // Exactly one error event also keeps the loop from passing on output that holds no message
        // at all.
        QCOMPARE(errors, 1);
    }

    // What a server says before it closes the connection is quoted, at most 80 characters.
    void serverWords() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QByteArray words = "Port already in use: " + QByteArray(150, 'w') + "\r\n";
        // This runs only while the test's event loop turns. disconnectFromHost closes after the
        // pending bytes are written, so the words go out before the connection ends.
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            s->write(words);
            s->disconnectFromHost();
        });
        QProcess p;
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.serverPort());
        p.start(RunPath(), {"--port", url, "Read"});
        // QProcess::waitForFinished would block without running the event loop, and the server in
        // this same thread would then never answer; qWaitFor keeps it turning.
        QVERIFY(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
        QCOMPARE(p.exitCode(), 3);
        // The words before the w's take 21 characters, so 59 w's make up the 80, and 21 + 150 =
        // 171 is the total: the line end is not counted.
        QCOMPARE(p.readAllStandardError(),
                 "kxpz-run: cannot open " + url.toLatin1() +
                     ": the server closed the connection: \"Port already in use: " +
                     QByteArray(59, 'w') + "... (171 characters)\"\n");
    }

private:
    QTemporaryDir dir;
};

QTEST_GUILESS_MAIN(TestQuoting)
#include "tst_quoting.moc"
