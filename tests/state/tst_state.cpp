#include "CommandLine.h"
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

    // A watch sees the failures trapped in its lifetime, an outer one those of an inner one too,
    // and the box is shown all the same.
    void watchesSeeWhatTrapsShow() {
        RecordingSeam seam;
        Trapped([] { throw Failure(QStringLiteral("before")); });
        const FailureWatch outer;
        QVERIFY(!outer.Any());
        {
            const FailureWatch inner;
            Trapped([] { throw Failure::InvalidArgument(QStringLiteral("first")); });
            Trapped([] { throw Failure(QStringLiteral("second")); });
            QVERIFY(inner.Any());
            QCOMPARE(inner.Last(), QStringLiteral("second"));
        }
        Trapped([] { throw Failure::Overflow(); });
        QVERIFY(outer.Any());
        QCOMPARE(outer.Last(), QStringLiteral("Overflow"));
        const FailureWatch later;
        QVERIFY(Trapped([] {}));
        QVERIFY(!later.Any());
        QCOMPARE(seam.boxes.size(), 4);
        QCOMPARE(seam.boxes[1].prompt, QStringLiteral("Invalid procedure call or argument: first"));
    }

    void waitForEventsBlocksUntilDeadline() {
        // The blocking event step sleeps until the deadline instead of returning at once: with
        // nothing arriving, a few steps reach it (one that returned at once would take
        // thousands).
        const double start = Seam::NowMs();
        int steps = 0;
        while (Seam::NowMs() - start < 100 && steps < 1000) {
            Seam::DoEventsUntil(start + 100);
            ++steps;
        }
        QVERIFY(Seam::NowMs() - start >= 100);
        QVERIFY2(steps <= 10, qPrintable(QString::number(steps)));
    }

    // One blocking step with nothing arriving ends at its deadline, never before it, whatever
    // the fraction of a millisecond the deadline carries.
    void waitForEventsNeverEndsEarly_data() {
        QTest::addColumn<double>("ms");
        QTest::newRow("a fraction alone") << 0.4;
        QTest::newRow("just under a whole") << 0.95;
        QTest::newRow("whole and a fraction") << 15.3;
        QTest::newRow("just over a whole") << 20.05;
    }
    void waitForEventsNeverEndsEarly() {
        QFETCH(double, ms);
        for (int i = 0; i < 5; ++i) {
            const double deadline = Seam::NowMs() + ms;
            Seam::DoEventsUntil(deadline);
            QVERIFY2(Seam::NowMs() >= deadline,
                     qPrintable(QString::number(deadline - Seam::NowMs())));
        }
    }

    // A thread that has waited once keeps its sleeps to their end: a timer slack of 1 ns, not
    // the kernel's 50 us.
    void waitsAreNotLetRunOver() {
        Seam::DoEventsUntil(Seam::NowMs() + 1);
        QFile slack(QStringLiteral("/proc/self/timerslack_ns")); // this, the main thread's
        QVERIFY2(slack.open(QIODevice::ReadOnly), qPrintable(slack.errorString()));
        QCOMPARE(slack.readAll().trimmed(), QByteArray("1"));
    }

    // An event ends the blocking step at once, long before a far deadline.
    void waitForEventsEndsOnAnEvent() {
        bool handled = false;
        QTimer::singleShot(10, [&] { handled = true; });
        const double start = Seam::NowMs();
        while (!handled && Seam::NowMs() - start < 2000)
            Seam::DoEventsUntil(start + 2000);
        QVERIFY(handled);
        QVERIFY(Seam::NowMs() - start < 1000);
    }

    // An outer wait's deadline that passes inside a nested wait ends no more than one step of
    // it: the nested wait sleeps on to its own deadline instead of spinning on the alarm.
    void nestedWaitSleepsPastAnOuterDeadline() {
        int steps = 0;
        double innerEnd = 0;
        QTimer::singleShot(5, [&] {
            const double start = Seam::NowMs();
            while (Seam::NowMs() - start < 150 && steps < 1000) {
                Seam::DoEventsUntil(start + 150);
                ++steps;
            }
            innerEnd = Seam::NowMs();
        });
        const double start = Seam::NowMs();
        while (innerEnd == 0 && Seam::NowMs() - start < 2000)
            Seam::DoEventsUntil(start + 20);
        QVERIFY(innerEnd - start >= 150);
        QVERIFY2(steps <= 10, qPrintable(QString::number(steps)));
    }

    // A wait that an event ends early leaves no alarm behind to wake a later sleep.
    void anEarlyEndedWaitLeavesNoAlarm() {
        bool first = false;
        QTimer::singleShot(5, [&] { first = true; });
        const double start = Seam::NowMs();
        while (!first && Seam::NowMs() - start < 2000)
            Seam::DoEventsUntil(start + 60);
        QVERIFY(first);
        QVERIFY(Seam::NowMs() - start < 60);
        QCoreApplication::processEvents(); // what is already pending
        bool second = false;
        QTimer::singleShot(200, [&] { second = true; });
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY2(second, qPrintable(QString::number(Seam::NowMs() - start)));
    }

    // The helper's rules: what a program allows beyond its options' names.
    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        QTest::newRow("good") << QStringList{"--one", "a", "--many", "b", "--many=c"} << QString();
        QTest::newRow("repeatable, and empty where allowed")
            << QStringList{"--many", "", "--many", "x"} << QString();
        QTest::newRow("a value twice")
            << QStringList{"--one", "a", "-one", "b"} << "'--one' is given more than once";
        QTest::newRow("twice under two names")
            << QStringList{"-o", "a", "--one", "b"} << "'-o' is given more than once";
        QTest::newRow("a flag twice") << QStringList{"--flag", "--flag"} << QString();
        QTest::newRow("empty") << QStringList{"--one="} << "empty value after '--one'";
        QTest::newRow("missing") << QStringList{"--one"} << "missing value after '--one'";
        QTest::newRow("unknown, as given") << QStringList{"-zap=1"} << "unknown option '-zap'";
        QTest::newRow("a flag's value")
            << QStringList{"--flag=1"} << "unexpected value after '--flag'";
        QTest::newRow("a bare word") << QStringList{"word"} << "unexpected argument 'word'";
        QTest::newRow("after --") << QStringList{"--", "--one"} << "unexpected argument '--one'";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        const QCommandLineOption one(QStringList{"o", "one"}, QString(), "V"),
            many(QStringLiteral("many"), QString(), "V"), flag(QStringLiteral("flag"));
        CommandLineRules rules;
        rules.repeatable = {many};
        rules.mayBeEmpty = {many};
        QCommandLineParser parser;
        parser.addOptions({one, many, flag});
        QTEST(ParseCommandLine(parser, arguments, rules), "complaint");

        // A program that takes bare words gets them.
        QCommandLineParser words;
        CommandLineRules positional;
        positional.positional = true;
        QCOMPARE(ParseCommandLine(words, {"a", "--", "-b"}, positional), QString());
        QCOMPARE(words.positionalArguments(), (QStringList{"a", "-b"}));
    }
};

QTEST_GUILESS_MAIN(TestState)
#include "tst_state.moc"
