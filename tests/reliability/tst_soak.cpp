// The soak: the receive path, the acknowledgement and the command transaction on a real
// pseudo-terminal for hundreds (in the suite) or thousands (scripts/soak) of frames. Nothing
// may be lost: every byte the unit sends is received and shown in exactly one "RD:" line, and
// every ACK, NAK and DLE is the one the acknowledgement state table predicts.
//
// SOAK_FRAMES (per mode), SOAK_SECONDS, SOAK_SEED and SOAK_BCC (1 or 2: only that mode) lengthen
// or replay a run; scripts/soak sets them.

#include "Engine.h"
#include "EngineStartup.h"
#include "MSComm.h"
#include "PtyPair.h"
#include "RecordingSeam.h"
#include "SoakDriver.h"
#include "modFunction.h"
#include "modResorce.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

namespace {

int envInt(const char *name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

qint64 residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

void fnv(quint64 &hash, const QByteArray &bytes) {
    for (char c : bytes) {
        hash ^= quint8(c);
        hash *= 1099511628211ull;
    }
}

// The serial service as the engine sees it, counting what passes.
class CountingLine : public SerialService {
public:
    explicit CountingLine(SerialService &inner) : s(inner) {}
    qint64 received = 0;
    quint64 receivedHash = 14695981039346656037ull;
    int ack = 0, nak = 0, dle = 0;

    void SetCommPort(qint16 port) override { s.SetCommPort(port); }
    qint16 CommPort() const override { return s.CommPort(); }
    void SetSettings(const QByteArray &v) override { s.SetSettings(v); }
    QByteArray Settings() const override { return s.Settings(); }
    void SetRThreshold(qint16 count) override { s.SetRThreshold(count); }
    qint16 RThreshold() const override { return s.RThreshold(); }
    void SetRTSEnable(bool on) override { s.SetRTSEnable(on); }
    void SetDTREnable(bool on) override { s.SetDTREnable(on); }
    void SetPortOpen(bool open) override { s.SetPortOpen(open); }
    bool PortOpen() const override { return s.PortOpen(); }
    void Output(const QByteArray &bytes) override {
        s.Output(bytes);
        ack += bytes == modResorce::ACK;
        nak += bytes == modResorce::NAK;
        dle += bytes == modResorce::DLE;
    }
    QByteArray Input() override {
        const QByteArray got = s.Input();
        received += got.size();
        fnv(receivedHash, got);
        return got;
    }
    void SetInputLen(qint16 count) override { s.SetInputLen(count); }
    qint16 InputLen() const override { return s.InputLen(); }
    qint16 InBufferCount() override { return s.InBufferCount(); }
    qint16 CommEvent() const override { return s.CommEvent(); }

private:
    SerialService &s;
};

// Keeps counts, not text: the soak measures the program's memory, not a monitor's.
struct CountingWindow : EngineWindow {
    qint64 shown = 0;
    quint64 shownHash = 14695981039346656037ull;
    int receptions = 0;
    int bccErrors = 0;
    void ShowMonitor(const QByteArray &Source, const QByteArray &Mode) override {
        if (Mode == "RD:") {
            ++receptions;
            shown += Source.size();
            fnv(shownHash, Source);
        } else if (Source == "   <BCC Error>") {
            ++bccErrors;
        }
    }
    void SetMessage(const QByteArray &) override {}
};

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void soak_data() {
        QTest::addColumn<int>("bcc");
        QTest::newRow("one-byte block check") << 1;
        QTest::newRow("two digits and CR") << 2;
    }

    void soak() {
        QFETCH(int, bcc);
        const int only = envInt("SOAK_BCC", 0);
        if (only != 0 && only != bcc) {
            QTest::qSkip("another block check mode was asked for", __FILE__, __LINE__);
            return;
        }
        modResorce::LoadCommSetDefaults();
        modResorce::LoadFramingDefaults();
        modResorce::BCCLength = quint8(bcc);

        SoakConfig cfg;
        cfg.frames = envInt("SOAK_FRAMES", 80);
        cfg.seconds = envInt("SOAK_SECONDS", 0);
        cfg.seed = quint32(envInt("SOAK_SEED", 1)) + quint32(bcc) * 1000;
        cfg.bccLength = bcc;

        RecordingSeam seam;
        PtyPair pty;
        QVERIFY(pty.ok());
        MSComm comm;
        CountingLine line(comm);
        CountingWindow window;
        Engine engine(line, window);
        startup::SetEngine(engine);
        comm.SetDeviceMap({{1, pty.slavePath()}});
        comm.SetCommPort(1);
        comm.SetSettings("9600,n,8,1");
        comm.SetRThreshold(1);
        comm.SetPortOpen(true);
        connect(&comm, &MSComm::OnComm, this, [&] { engine.MSComm1_OnComm(); });

        QObject program; // commands are sent from the program's own thread
        SoakDriver driver(pty.master(), cfg, [&](const QByteArray &command) {
            QMetaObject::invokeMethod(
                &program,
                [&engine, command] { engine.SendProcess(modFunction::MakeFrame(command)); },
                Qt::QueuedConnection);
        });

        // The heartbeat shows how long the program ever went without processing its events.
        QElapsedTimer sinceBeat;
        sinceBeat.start();
        qint64 longestStall = 0;
        qint64 baseline = -1;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&] {
            longestStall = qMax(longestStall, sinceBeat.restart());
            if (baseline < 0 && window.receptions >= qMin(100, cfg.frames / 5 + 1))
                baseline = residentKiB(); // after the first allocations have settled
        });
        beat.start(20);

        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            if (driver.finished())
                loop.quit();
        });
        poll.start(50);
        driver.start();
        loop.exec();
        beat.stop();
        const qint64 growth = baseline < 0 ? 0 : residentKiB() - baseline;

        const SoakTally &t = driver.tally();
        qInfo("soak, block check mode %d, seed %u: %lld ms", bcc, cfg.seed,
              qint64(clock.elapsed()));
        qInfo("  frames %d (spoiled sends %d, resends %d, NAKs left unanswered %d), junk %d, "
              "commands %d (%d sends, %d refused three times)",
              t.frames, t.spoiled, t.resends, t.unanswered, t.junk, t.commands, t.commandSends,
              t.overflows);
        qInfo("  bytes sent by the unit %lld, received by the program %lld, shown in %d RD: "
              "lines %lld",
              t.bytesSent, line.received, window.receptions, window.shown);
        qInfo("  ACK/NAK/DLE predicted %d/%d/%d, written by the program %d/%d/%d, reached the "
              "unit %d/%d/%d",
              t.ack, t.nak, t.dle, line.ack, line.nak, line.dle, t.gotAck, t.gotNak, t.gotDle);
        qInfo("  longest stall of the event loop %lld ms, memory growth %lld KiB, boxes %lld",
              longestStall, growth, qint64(seam.boxes.size()));
        for (const QString &f : t.faults)
            qWarning("  %s", qPrintable(f));

        QCOMPARE(t.faultCount, 0);
        QCOMPARE(line.received, t.bytesSent);
        QCOMPARE(line.receivedHash, t.sentHash);
        QCOMPARE(window.shown, t.bytesSent);
        QCOMPARE(window.shownHash, t.sentHash);
        QCOMPARE(line.ack, t.ack);
        QCOMPARE(line.nak, t.nak);
        QCOMPARE(line.dle, t.dle);
        QCOMPARE(t.gotAck, t.ack);
        QCOMPARE(t.gotNak, t.nak);
        QCOMPARE(t.gotDle, t.dle);
        QCOMPARE(window.bccErrors, t.spoiled);
        // The only boxes: the overflow report of a command refused at every send.
        QCOMPARE(seam.boxes.size(), qsizetype(t.overflows));
        for (const RecordedBox &b : seam.boxes)
            QCOMPARE(b.title, QStringLiteral("Communication Error"));
        QVERIFY2(longestStall < 2000, "the program stopped processing its events");
        QVERIFY(!engine.SendBusy);
        QCOMPARE(engine.RetryCount, quint8(0));
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
