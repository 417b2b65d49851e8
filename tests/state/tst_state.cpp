#include "Failure.h"
#include "RecordingSeam.h"
#include "StartupDefaults.h"
#include "modResorce.h"

#include <QtTest>

class TestState : public QObject {
    Q_OBJECT
private slots:
    void defaults() {
        modResorce::LoadCommSetDefaults();
        modResorce::LoadFramingDefaults();
        verifyModuleDefaults();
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
