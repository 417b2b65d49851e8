// A line that never goes quiet: receptions are bounded, every byte is shown once, in order, and
// the exchange goes on as usual once the line is quiet again.

#include "EngineRig.h"
#include "LineStream.h"
#include "ReferenceFrame.h"

#include <QtTest>

namespace {

using namespace stream;

const qsizetype Bound = 10921;

// The bytes of the "RD:" lines, in order.
QList<QByteArray> receptions(const QStringList &lines) {
    QList<QByteArray> out;
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("RD:")))
            out << QByteArray::fromHex(line.mid(3).toLatin1());
    return out;
}

qsizetype shownBytes(const QStringList &lines) {
    qsizetype n = 0;
    for (const QByteArray &r : receptions(lines))
        n += r.size();
    return n;
}

// The rig at 8 data bits without parity, so that a pseudo-terminal passes every byte value.
void reopenEightBits(EngineRig &rig) {
    rig.comm.SetPortOpen(false);
    rig.comm.SetSettings("9600,n,8,1");
    rig.comm.SetPortOpen(true);
}

} // namespace

class TestStream : public QObject {
    Q_OBJECT
private slots:
    void boundIsTheLongestReceptionTheHexViewShows() { QCOMPARE(Engine::MaxReception, Bound); }

    void gapFreeStreamIsShownWhole_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("baud");
        QTest::newRow("frames, unpaced") << frames(4 * Bound + 1234, 1) << 0;
        QTest::newRow("random, unpaced") << randomBytes(4 * Bound + 1234, 2) << 0;
        QTest::newRow("frames, 115200 baud") << frames(3 * Bound + 777, 3) << 115200;
        QTest::newRow("random, 115200 baud") << randomBytes(3 * Bound + 777, 4) << 115200;
    }
    void gapFreeStreamIsShownWhole() {
        QFETCH(QByteArray, stream);
        QFETCH(int, baud);
        EngineRig rig;
        reopenEightBits(rig);
        rig.unit.send(paced(stream, baud));
        // Only the program's side is looked at while the unit writes.
        QTRY_COMPARE_WITH_TIMEOUT(shownBytes(rig.window.lines), stream.size(), 20000);

        const QByteArray fault = receptionsFault(receptions(rig.window.lines), stream, Bound);
        QVERIFY2(fault.isEmpty(), fault.constData());
        QCOMPARE(rig.seam.boxes.size(), 0);

        // Quiet again: once every exchange the stream started has ended, a clean data frame is
        // acknowledged as usual.
        QTest::qWait(1500);
        const qsizetype answered = rig.unit.received().size();
        const int linesBefore = int(rig.window.lines.size());
        rig.unit.send({{0, bytes("02413132330372")}});
        QTRY_COMPARE(rig.unit.received().mid(answered), bytes("06"));
        QTest::qWait(150);
        QCOMPARE(rig.unit.received().mid(answered), bytes("06"));
        QCOMPARE(rig.window.lines.mid(linesBefore),
                 (QStringList{"RD:02 41 31 32 33 03 72", "SD:06"}));
        QCOMPARE(rig.window.message, QByteArray("Status : Read response"));
        QCOMPARE(rig.seam.boxes.size(), 0);
        QCOMPARE(rig.comm.RThreshold(), qint16(1));
    }

    // A frame exactly as long as the bound is one reception, checked and acknowledged whole.
    void frameAtTheBoundIsOneReception() {
        EngineRig rig;
        const QByteArray frame = reference::frame("A" + QByteArray(Bound - 4, '1'));
        QCOMPARE(frame.size(), Bound);
        rig.unit.send({{0, frame}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.unit.received(), bytes("06"), 5000);
        QCOMPARE(rig.window.lines, (QStringList{"RD:" + hex(frame), "SD:06"}));
        QCOMPARE(rig.window.message, QByteArray("Status : Read response"));
        QCOMPARE(rig.seam.boxes.size(), 0);
    }

    // One byte over: the first reception ends at the bound without its block check and is
    // answered as a bad frame; the last byte is the next reception, taken as the resend, which
    // lacks the header and ends the exchange unanswered.
    void frameOneByteOverIsCut() {
        EngineRig rig;
        const QByteArray frame = reference::frame("A" + QByteArray(Bound - 3, '1'));
        QCOMPARE(frame.size(), Bound + 1);
        rig.unit.send({{0, frame}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.window.lines.size(), 4, 5000);
        QTRY_VERIFY(rig.window.message.startsWith("Status : Communication error."));
        QCOMPARE(rig.window.lines, (QStringList{"RD:" + hex(frame.left(Bound)), "   <BCC Error>",
                                                "SD:15", "RD:" + hex(frame.mid(Bound))}));
        QTest::qWait(150);
        QCOMPARE(rig.unit.received(), bytes("15"));
        QCOMPARE(rig.seam.boxes.size(), 0);
        QVERIFY(!rig.engine.SendBusy);
        QCOMPARE(rig.engine.RetryCount, quint8(0));
    }

    // A normal frame that follows a cut reception without a pause is a reception of its own.
    void frameRightAfterACutIsItsOwnReception_data() {
        QTest::addColumn<QByteArray>("junk");
        QTest::addColumn<QStringList>("between");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("junk without header: rejected, then the frame")
            << QByteArray(Bound, 'x') << QStringList{} << bytes("06");
        QTest::newRow("header and a bad block check: the frame is the resend")
            << QByteArray("\x02"
                          "A") +
                   QByteArray(Bound - 2, '1')
            << QStringList{"   <BCC Error>", "SD:15"} << bytes("1506");
    }
    void frameRightAfterACutIsItsOwnReception() {
        QFETCH(QByteArray, junk);
        QFETCH(QStringList, between);
        QFETCH(QByteArray, wire);
        EngineRig rig;
        const QByteArray frame = bytes("02413132330372");
        rig.unit.send({{0, junk + frame}});
        QTRY_COMPARE_WITH_TIMEOUT(rig.unit.received(), wire, 5000);
        const QStringList lines =
            QStringList{"RD:" + hex(junk)} + between + QStringList{"RD:" + hex(frame), "SD:06"};
        QCOMPARE(rig.window.lines, lines);
        QCOMPARE(rig.window.message, QByteArray("Status : Read response"));
        QTest::qWait(150);
        QCOMPARE(rig.unit.received(), wire);
        QCOMPARE(rig.seam.boxes.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStream)
#include "tst_stream.moc"
