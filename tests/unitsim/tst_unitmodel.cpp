// The simulated unit as pure logic: frames in, frames out, at given times.

#include "UnitModel.h"

#include <QtTest>

namespace {

QByteArray FromHex(const QString &hex) {
    return QByteArray::fromHex(hex.toLatin1());
}

UnitConfig Config(int bcc) {
    UnitConfig c;
    c.bccMode = bcc;
    c.cardData = "123";
    return c;
}

// Everything the unit sends, in line order.
QByteArray Sent(const UnitEvents &events) {
    QByteArray out;
    for (const UnitEvent &e : events)
        if (e.kind == UnitEvent::Send)
            out += e.bytes;
    return out;
}

QList<QByteArray> Sends(const UnitEvents &events) {
    QList<QByteArray> out;
    for (const UnitEvent &e : events)
        if (e.kind == UnitEvent::Send)
            out += e.bytes;
    return out;
}

const QByteArray ACK("\x06"), NAK("\x15"), DLE("\x10"), CAN("\x18");

} // namespace

class TestUnitModel : public QObject {
    Q_OBJECT
private slots:
    // Each step: the frame the program sends > everything the unit answers (hex).
    void answers_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("read") << 1 << QStringList{"02 31 03 32 > 02 41 31 32 33 03 72"};
        QTest::newRow("read, bcc 2")
            << 2 << QStringList{"02 31 03 33 32 0D > 02 41 31 32 33 03 37 32 0D"};
        QTest::newRow("read wait") << 1 << QStringList{"02 32 03 31 > 02 42 31 32 33 03 71"};
        QTest::newRow("read wait, bcc 2")
            << 2 << QStringList{"02 32 03 33 31 0D > 02 42 31 32 33 03 37 31 0D"};
        QTest::newRow("write then read") << 1
                                         << QStringList{"02 33 41 42 03 33 > 02 43 41 42 03 43",
                                                        "02 31 03 32 > 02 41 41 42 03 41"};
        QTest::newRow("write wait then read, bcc 2")
            << 2
            << QStringList{"02 34 58 59 03 33 36 0D > 02 44 58 59 03 34 36 0D",
                           "02 31 03 33 32 0D > 02 41 58 59 03 34 33 0D"};
        QTest::newRow("plain commands")
            << 1 << QStringList{"02 30 03 33 > 06",    "02 3C 03 3F > 06",
                                "02 3A 33 03 0A > 06", "02 3A 50 72 61 6D 65 74 65 72 03 11 > 06",
                                "02 3D 03 3E > 06",    "02 3B 03 38 > 06"};
        QTest::newRow("plain commands, bcc 2")
            << 2 << QStringList{"02 3C 03 33 46 0D > 06", "02 3A 33 03 30 41 0D > 06"};
        QTest::newRow("unknown and empty commands")
            << 1 << QStringList{"02 5A 03 59 > 18", "02 03 03 > 18"};
        QTest::newRow("unknown command, bcc 2") << 2 << QStringList{"02 5A 03 35 39 0D > 18"};
        QTest::newRow("wrong block check")
            << 1 << QStringList{"02 31 03 33 > 15", "02 31 03 00 > 15"};
        QTest::newRow("wrong block check, bcc 2")
            << 2
            << QStringList{"02 31 03 33 33 0D > 15", "02 3A 33 03 30 61 0D > 15",
                           "02 31 03 33 32 0A > 15"};
        // Checks below 0x10 keep their leading 0. Write echoes its data: the answer's check is
        // the frame's XOR 0x70 ("3" against "C").
        QTest::newRow("checks 00 0F 10 FF sent, bcc 2")
            << 2
            << QStringList{"02 33 40 03 37 30 0D > 02 43 40 03 30 30 0D",
                           "02 33 4F 03 37 46 0D > 02 43 4F 03 30 46 0D",
                           "02 33 50 03 36 30 0D > 02 43 50 03 31 30 0D",
                           "02 33 BF 03 38 46 0D > 02 43 BF 03 46 46 0D"};
        QTest::newRow("checks 00 0F 10 FF taken, bcc 2")
            << 2
            << QStringList{"02 33 30 03 30 30 0D > 02 43 30 03 37 30 0D",
                           "02 33 3F 03 30 46 0D > 02 43 3F 03 37 46 0D",
                           "02 33 20 03 31 30 0D > 02 43 20 03 36 30 0D",
                           "02 33 CF 03 46 46 0D > 02 43 CF 03 38 46 0D",
                           "02 33 30 03 31 30 0D > 15",
                           "02 33 3F 03 31 46 0D > 15"};
        QTest::newRow("eeprom before open")
            << 1
            << QStringList{"02 73 30 31 03 71 > 18", "02 76 03 75 > 18", "02 71 03 72 > 18",
                           "02 74 30 31 2C 35 41 03 2E > 18", "02 72 03 71 > 18"};
        QTest::newRow("eeprom wrong password")
            << 1 << QStringList{"02 70 31 32 33 34 03 77 > 18", "02 73 30 31 03 71 > 18"};
        QTest::newRow("eeprom session")
            << 1
            << QStringList{"02 70 30 30 30 30 03 73 > 06",
                           "02 73 30 31 03 71 > 02 73 30 31 2C 30 30 03 5D",
                           "02 74 30 31 2C 35 41 03 2E > 18", // no Write Start yet
                           "02 71 03 72 > 06",
                           "02 74 30 31 2C 35 41 03 2E > 06",
                           "02 72 03 71 > 06",
                           "02 73 30 31 03 71 > 02 73 30 31 2C 35 41 03 29",
                           "02 76 03 75 > 06",
                           "02 73 30 31 03 71 > 18"};
        QTest::newRow("eeprom session, bcc 2")
            << 2
            << QStringList{"02 70 30 30 30 30 03 37 33 0D > 06", "02 71 03 37 32 0D > 06",
                           "02 74 30 31 2C 35 41 03 32 45 0D > 06", "02 72 03 37 31 0D > 06",
                           "02 73 30 31 03 37 31 0D > 02 73 30 31 2C 35 41 03 32 39 0D"};
    }
    void answers() {
        QFETCH(int, bcc);
        QFETCH(QStringList, steps);
        UnitModel unit(Config(bcc));
        qint64 now = 1000;
        for (const QString &step : steps) {
            const QStringList parts = step.split(u'>');
            const UnitEvents events = unit.receive(FromHex(parts.at(0)), now);
            QCOMPARE(Sent(events).toHex(' '), FromHex(parts.at(1)).toHex(' '));
            for (const UnitEvent &e : events)
                if (e.kind == UnitEvent::Send)
                    QCOMPARE(e.atMs, now);
            now += 2000;
        }
    }

    void eepromPasswordIsConfigurable() {
        UnitConfig c = Config(1);
        c.eepromPassword = "1234";
        UnitModel unit(c);
        QCOMPARE(Sent(unit.receive(FromHex("02 70 30 30 30 30 03 73"), 0)), CAN);
        QCOMPARE(Sent(unit.receive(FromHex("02 70 31 32 33 34 03 77"), 10)), ACK);
    }

    // A frame may arrive in pieces and between other bytes.
    void framesAcrossReads() {
        UnitModel unit(Config(2));
        QCOMPARE(Sent(unit.receive(FromHex("41 42 02 31"), 0)), QByteArray());
        QCOMPARE(Sent(unit.receive(FromHex("03 33"), 5)), QByteArray());
        QCOMPARE(Sent(unit.receive(FromHex("32 0D 02 3C 03 33 46 0D"), 10)),
                 FromHex("02 41 31 32 33 03 37 32 0D 06"));
    }

    void unfinishedFrameIsDropped() {
        UnitModel unit(Config(1));
        unit.receive(FromHex("02 31"), 0);
        QCOMPARE(unit.deadline(), std::optional<qint64>(500));
        const UnitEvents dropped = unit.expire(500);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().bytes, FromHex("02 31"));
        QCOMPARE(unit.deadline(), std::nullopt);
        // What follows is read as a new frame, not as the end of the old one.
        QCOMPARE(Sent(unit.receive(FromHex("03 32"), 600)), QByteArray());
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 32"), 700)), FromHex("02 41 31 32 33 03 72"));
    }

    // The swipe: the program's answers, one after the other, and what the unit sends to each.
    void swipe_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("frames");
        QTest::newRow("ACK") << 1 << ACK << 1;
        QTest::newRow("ACK, bcc 2") << 2 << ACK << 1;
        QTest::newRow("NAK, ACK") << 1 << NAK + ACK << 2;
        QTest::newRow("NAK, NAK, DLE") << 1 << NAK + NAK + DLE << 3;
        QTest::newRow("NAK, NAK, DLE, bcc 2") << 2 << NAK + NAK + DLE << 3;
        QTest::newRow("DLE") << 1 << DLE << 1;
        // The unit's own limit: eight sends, then a NAK gives up.
        QTest::newRow("7 NAK, ACK") << 1 << NAK.repeated(7) + ACK << 8;
        QTest::newRow("8 NAK: given up") << 1 << NAK.repeated(8) << 8;
    }
    void swipe() {
        QFETCH(int, bcc);
        QFETCH(QByteArray, answers);
        QFETCH(int, frames);
        const QByteArray frame =
            FromHex(bcc == 1 ? "02 41 31 32 33 03 72" : "02 41 31 32 33 03 37 32 0D");
        UnitModel unit(Config(bcc));
        QList<QByteArray> sent = Sends(unit.swipe(0));
        QVERIFY(unit.swipeWaiting());
        qint64 now = 0;
        for (const char a : answers) {
            now += 100;
            sent += Sends(unit.receive(QByteArray(1, a), now));
        }
        QCOMPARE(sent, QList<QByteArray>(frames, frame));
        QVERIFY(!unit.swipeWaiting());
        QCOMPARE(unit.deadline(), std::nullopt);
        // Once the exchange is over, more answers are heard but not followed.
        QCOMPARE(Sent(unit.receive(NAK, now + 100)), QByteArray());
    }

    void swipeGivesUpWithoutAnswer() {
        UnitModel unit(Config(1));
        unit.swipe(0);
        QCOMPARE(unit.deadline(), std::optional<qint64>(2000));
        QVERIFY(unit.expire(1999).isEmpty());
        QVERIFY(unit.swipeWaiting());
        QCOMPARE(unit.expire(2000).size(), 1);
        QVERIFY(!unit.swipeWaiting());
        QCOMPARE(Sent(unit.receive(NAK, 2100)), QByteArray());
    }

    void swipeWhileWaitingIsIgnored() {
        UnitModel unit(Config(1));
        QCOMPARE(Sends(unit.swipe(0)).size(), 1);
        QCOMPARE(Sends(unit.swipe(10)).size(), 0);
        // Commands are still answered while the swipe waits.
        QCOMPARE(Sent(unit.receive(FromHex("02 3D 03 3E"), 20)), ACK);
        QVERIFY(unit.swipeWaiting());
    }

    void swipeCarriesWrittenData() {
        UnitModel unit(Config(1));
        unit.receive(FromHex("02 33 41 42 03 33"), 0);
        QCOMPARE(Sent(unit.swipe(10)), FromHex("02 41 41 42 03 41"));
    }

    // --nak N: the first N sends of each command get NAK, the next one its answer.
    void nakFirst_data() {
        QTest::addColumn<int>("n");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }
    void nakFirst() {
        QFETCH(int, n);
        UnitConfig c = Config(1);
        c.nakFirst = n;
        UnitModel unit(c);
        const QByteArray read = FromHex("02 31 03 32");
        for (int command = 0; command < 2; ++command) {
            qint64 now = command * 10000;
            for (int i = 0; i < n; ++i, now += 100)
                QCOMPARE(Sent(unit.receive(read, now)), NAK);
            QCOMPARE(Sent(unit.receive(read, now)), FromHex("02 41 31 32 33 03 72"));
        }
    }

    void nakFirstCountsEachCommand() {
        UnitConfig c = Config(1);
        c.nakFirst = 1;
        UnitModel unit(c);
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 32"), 0)), NAK);
        // Another command is a new one, and so is the same one long after the NAK.
        QCOMPARE(Sent(unit.receive(FromHex("02 3D 03 3E"), 100)), NAK);
        QCOMPARE(Sent(unit.receive(FromHex("02 3D 03 3E"), 5000)), NAK);
        QCOMPARE(Sent(unit.receive(FromHex("02 3D 03 3E"), 5100)), ACK);
        // A wrong block check is answered NAK without using up the count.
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 33"), 6000)), NAK);
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 32"), 6100)), NAK);
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 32"), 6200)), FromHex("02 41 31 32 33 03 72"));
    }

    // --corrupt-every K spoils the block check of every K-th data frame; others stay intact,
    // and plain answers (ACK) are no data frames.
    void corruptEvery_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<int>("k");
        QTest::addColumn<QStringList>("frames");
        const QString good1 = "02 41 31 32 33 03 72", bad1 = "02 41 31 32 33 03 8D";
        const QString good2 = "02 41 31 32 33 03 37 32 0D", bad2 = "02 41 31 32 33 03 38 44 0D";
        QTest::newRow("every 1") << 1 << 1 << QStringList{bad1, bad1, bad1};
        QTest::newRow("every 2") << 1 << 2 << QStringList{good1, bad1, good1, bad1};
        QTest::newRow("every 3, bcc 2") << 2 << 3 << QStringList{good2, good2, bad2, good2};
    }
    void corruptEvery() {
        QFETCH(int, bcc);
        QFETCH(int, k);
        QFETCH(QStringList, frames);
        UnitConfig c = Config(bcc);
        c.corruptEvery = k;
        UnitModel unit(c);
        const QByteArray read = FromHex(bcc == 1 ? "02 31 03 32" : "02 31 03 33 32 0D");
        const QByteArray status = FromHex(bcc == 1 ? "02 3D 03 3E" : "02 3D 03 33 45 0D");
        qint64 now = 0;
        for (const QString &frame : frames) {
            QCOMPARE(Sent(unit.receive(status, now)), ACK);
            QCOMPARE(Sent(unit.receive(read, now + 1)).toHex(' '), FromHex(frame).toHex(' '));
            now += 100;
        }
    }

    // A swipe whose every frame is spoiled: the program answers NAK, NAK, DLE.
    void corruptSwipe() {
        UnitConfig c = Config(1);
        c.corruptEvery = 1;
        UnitModel unit(c);
        QList<QByteArray> sent = Sends(unit.swipe(0));
        sent += Sends(unit.receive(NAK, 100));
        sent += Sends(unit.receive(NAK, 200));
        sent += Sends(unit.receive(DLE, 300));
        QCOMPARE(sent, QList<QByteArray>(3, FromHex("02 41 31 32 33 03 8D")));
        QVERIFY(!unit.swipeWaiting());
    }

    void silent() {
        UnitConfig c = Config(1);
        c.silent = true;
        UnitModel unit(c);
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 32"), 0)), QByteArray());
        QCOMPARE(Sent(unit.receive(FromHex("02 31 03 33"), 10)), QByteArray());
        // The frames are heard all the same.
        const UnitEvents events = unit.receive(FromHex("02 3D 03 3E"), 20);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().kind, UnitEvent::Heard);
    }

    // --split-ms: two bursts, MS apart, and a later answer never overtakes the second one.
    void split() {
        UnitConfig c = Config(1);
        c.splitMs = 50;
        UnitModel unit(c);
        const UnitEvents read = unit.receive(FromHex("02 31 03 32"), 1000);
        QCOMPARE(read.size(), 3);
        QCOMPARE(read.at(1).bytes, FromHex("02 41 31"));
        QCOMPARE(read.at(1).atMs, 1000);
        QCOMPARE(read.at(2).bytes, FromHex("32 33 03 72"));
        QCOMPARE(read.at(2).atMs, 1050);
        const UnitEvents status = unit.receive(FromHex("02 3D 03 3E"), 1010);
        QCOMPARE(Sent(status), ACK); // one byte goes whole
        QCOMPARE(status.last().atMs, 1050);
    }
};

QTEST_GUILESS_MAIN(TestUnitModel)
#include "tst_unitmodel.moc"
