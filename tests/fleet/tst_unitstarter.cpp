// Whether the words of a kxpz-run ask for several units: main makes the units' starter only
// then, before Qt (and its parser) start.

#include "UnitStarter.h"

#include <QtTest>

#include <vector>

// Builds an argc and argv like those main receives and checks the yes or no that
// UnitStarter::AsksForUnits gives for them. Each row lists the words after the program name, which
// the test itself puts first.
class TestUnitStarter : public QObject {
    Q_OBJECT
private slots:
    void asksForUnits_data() {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("asks");
        QTest::newRow("one port") << QStringList{"--port", "/dev/ttyS0", "Read"} << false;
        QTest::newRow("two ports")
            << QStringList{"--port", "/dev/ttyS0", "--port", "/dev/ttyS1", "Read"} << true;
        QTest::newRow("two ports with =")
            << QStringList{"--port=/dev/ttyS0", "--port=tcp://rig:4001", "Read"} << true;
        QTest::newRow("a units file") << QStringList{"--units", "bench.units", "Read"} << true;
        QTest::newRow("a units file with =") << QStringList{"--units=bench.units", "Read"} << true;
        // Words after -- are steps, so only the first --port counts here.
        QTest::newRow("steps after --")
            << QStringList{"--port", "/dev/ttyS0", "--", "--port", "--units"} << false;
        // Option names must match whole: a test by prefix would count --ports twice and say true.
        QTest::newRow("a longer option") << QStringList{"--ports", "a", "--ports", "b"} << false;
        QTest::newRow("nothing") << QStringList{} << false;
    }
    void asksForUnits() {
        QFETCH(QStringList, words);
        QFETCH(bool, asks);
        std::vector<QByteArray> storage{"kxpz-run"};
        for (const QString &w : words)
            storage.push_back(w.toUtf8());
        std::vector<char *> argv;
        // By reference, since argv must point into the bytes storage owns, not into a copy that
        // ends with each pass.
        for (QByteArray &s : storage)
            argv.push_back(s.data());
        // The closing null is not counted in argc: three words give argc 4 and five pointers.
        argv.push_back(nullptr);
        QCOMPARE(UnitStarter::AsksForUnits(int(storage.size()), argv.data()), asks);
    }
};

QTEST_APPLESS_MAIN(TestUnitStarter)
#include "tst_unitstarter.moc"
