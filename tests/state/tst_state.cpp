#include "Failure.h"
#include "RecordingSeam.h"
#include "modResorce.h"

#include <QtTest>

class TestState : public QObject {
    Q_OBJECT
private slots:
    void defaults() {
        modResorce::LoadCommSetDefaults();
        modResorce::LoadFramingDefaults();
        using namespace modResorce;
        QCOMPARE(CommSet.PortNo, qint16(1));
        QCOMPARE(CommSet.BaudRate, qint16(9600));
        QCOMPARE(CommSet.DataBits, quint8(7));
        QCOMPARE(CommSet.Parity, quint8(2));
        QCOMPARE(CommSet.StopBits, quint8(1));
        QCOMPARE(CommSet.RTSEnable, quint8(1));
        QCOMPARE(CommSet.DTREnable, quint8(1));
        QCOMPARE(HeaderOn, quint8(1));
        QCOMPARE(TerminatorMode, quint8(1));
        QCOMPARE(HeaderCode, QByteArray("\x02"));
        QCOMPARE(SeparatorCode, QByteArray("\x1f"));
        QCOMPARE(TerminatorCode, QByteArray("\x03"));
        QCOMPARE(BCCLength, quint8(1));
        QCOMPARE(BCCStart, quint8(2));
        QCOMPARE(ResponseWait, qint16(1000));
        QCOMPARE(ACK, QByteArray("\x06"));
        QCOMPARE(NAK, QByteArray("\x15"));
        QCOMPARE(CAN, QByteArray("\x18"));
        QCOMPARE(DLE, QByteArray("\x10"));
        QCOMPARE(ENQ, QByteArray("\x05"));
        QCOMPARE(EOT, QByteArray("\x04"));
    }

    void trapShowsWarningAndRestores() {
        RecordingSeam seam;
        bool restored = false;
        const bool ok = Trapped([] { throw Failure::Overflow(); }, [&] { restored = true; });
        QVERIFY(!ok);
        QVERIFY(restored);
        QCOMPARE(seam.boxes.size(), 1);
        QCOMPARE(seam.boxes[0].prompt, QStringLiteral("Overflow"));
        QCOMPARE(seam.boxes[0].title, QStringLiteral("Warning"));
        QVERIFY(seam.boxes[0].icon == Seam::Icon::Stop);
        QVERIFY(Trapped([] {}));
        QCOMPARE(seam.boxes.size(), 1);
    }

    void waitForEventsBlocksUntilDeadline() {
        // The blocking event step sleeps until the deadline instead of returning at once.
        const double start = Seam::NowMs();
        while (Seam::NowMs() - start < 100)
            Seam::DoEventsUntil(start + 100);
        QVERIFY(Seam::NowMs() - start >= 100);
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
