// CheckBCC: a received frame passes only in exactly the form the system would send it.
#include "CodecTest.h"
#include "modFunction.h"

#include <QtTest>

using modFunction::CheckBCC;
using modFunction::MakeFrame;

class TestCheckBCC : public QObject {
    Q_OBJECT
private slots:
    void checkBCC_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("intact");
        QTest::addColumn<int>("boxes");

        // The worked examples: the body 02 41 31 32 33 03 has the check value 72.
        QTest::newRow("one byte, right") << Hex("02 41 31 32 33 03 72") << "" << true << 0;
        QTest::newRow("one byte, wrong") << Hex("02 41 31 32 33 03 73") << "" << false << 0;
        QTest::newRow("digits, right")
            << Hex("02 41 31 32 33 03 37 32 0D") << "BCCLength=2" << true << 0;
        QTest::newRow("digits, wrong")
            << Hex("02 41 31 32 33 03 37 33 0D") << "BCCLength=2" << false << 0;
        QTest::newRow("digits, final CR missing")
            << Hex("02 41 31 32 33 03 37 32") << "BCCLength=2" << false << 0;
        QTest::newRow("mode 0, a wrong frame")
            << Hex("02 41 31 32 33 03 73") << "BCCLength=0" << true << 0;
        QTest::newRow("mode 0, the empty frame") << QByteArray() << "BCCLength=0" << true << 0;

        // The other options, read at the call.
        QTest::newRow("from the header")
            << Hex("02 41 31 32 33 03 70") << "BCCStart=1" << true << 0;
        QTest::newRow("from the header, value after it")
            << Hex("02 41 31 32 33 03 72") << "BCCStart=1" << false << 0;
        QTest::newRow("no header") << Hex("41 31 32 33 03 72") << "HeaderOn=0" << true << 0;
        QTest::newRow("two-byte header") << Hex("01 02 41 03 42") << "HeaderCode=0102" << true << 0;

        // Mode 1 edge cases.
        QTest::newRow("header only: body empty, check NUL") << Hex("02") << "" << false << 0;
        QTest::newRow("header and NUL") << Hex("02 00") << "" << true << 0;
        QTest::newRow("right frame plus NUL") << Hex("02 41 31 32 33 03 72 00") << "" << true << 0;
        QTest::newRow("right frame plus 01") << Hex("02 41 31 32 33 03 72 01") << "" << false << 0;
        QTest::newRow("right frame plus its check")
            << Hex("02 41 31 32 33 03 72 72") << "" << false << 0;
        QTest::newRow("right frame plus CR") << Hex("02 41 31 32 33 03 72 0D") << "" << false << 0;
        QTest::newRow("empty frame: too short") << QByteArray() << "" << false << 1;

        // Mode 2 edge cases: body 02 3A 33 03 has 0A, body 02 3C 03 has 3F.
        QTest::newRow("digits 0A") << Hex("02 3A 33 03 30 41 0D") << "BCCLength=2" << true << 0;
        QTest::newRow("digits 0a lowercase")
            << Hex("02 3A 33 03 30 61 0D") << "BCCLength=2" << false << 0;
        QTest::newRow("digit A without leading zero")
            << Hex("02 3A 33 03 41 0D") << "BCCLength=2" << false << 0;
        QTest::newRow("digits 3F") << Hex("02 3C 03 33 46 0D") << "BCCLength=2" << true << 0;
        QTest::newRow("digits 3f lowercase")
            << Hex("02 3C 03 33 66 0D") << "BCCLength=2" << false << 0;
        QTest::newRow("character after the final CR")
            << Hex("02 41 31 32 33 03 37 32 0D 0A") << "BCCLength=2" << false << 0;
        QTest::newRow("header and 00: nothing covered")
            << Hex("02 30 30 0D") << "BCCLength=2" << true << 0;
        QTest::newRow("header only: too short") << Hex("02") << "BCCLength=2" << false << 1;
        QTest::newRow("header and CR: too short") << Hex("02 0D") << "BCCLength=2" << false << 1;
        QTest::newRow("empty frame: too short") << QByteArray() << "BCCLength=2" << false << 1;
        QTest::newRow("two characters: empty body")
            << Hex("30 30 0D") << "BCCLength=2 HeaderOn=0" << true << 0;

        QTest::newRow("unknown mode passes no frame")
            << Hex("02 41 03 42") << "BCCLength=3" << false << 0;
    }

    void checkBCC() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, options);
        QFETCH(bool, intact);
        QFETCH(int, boxes);
        ApplyFraming(options);
        RecordingSeam seam;
        QCOMPARE(CheckBCC(frame), intact);
        QCOMPARE(seam.boxes.size(), boxes);
        if (boxes)
            QVERIFY2(IsTrapBox(seam.boxes[0], "Invalid procedure call or argument: "),
                     qPrintable(seam.boxes[0].prompt));
    }

    // The body that AddBCC closes again may be 32,766 characters long and no longer.
    void checkBCCBound_data() {
        QTest::addColumn<int>("bodyLength");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fits");

        QTest::newRow("one byte, body 32766") << 32766 << 1 << true;
        QTest::newRow("one byte, body 32767") << 32767 << 1 << false;
        QTest::newRow("digits, body 32766") << 32766 << 2 << true;
        QTest::newRow("digits, body 32767") << 32767 << 2 << false;
    }

    void checkBCCBound() {
        QFETCH(int, bodyLength);
        QFETCH(int, mode);
        QFETCH(bool, fits);
        modResorce::LoadFramingDefaults();
        modResorce::BCCLength = quint8(mode);
        // Header, then "A"s: the check over an even or odd count of "A"s is 00 or 41.
        QByteArray frame(bodyLength, 'A');
        frame[0] = '\x02';
        const char value = (bodyLength - 1) % 2 ? 'A' : '\0';
        frame += mode == 1 ? QByteArray(1, value) : QByteArray(value ? "41\r" : "00\r");
        RecordingSeam seam;
        QCOMPARE(CheckBCC(frame), fits);
        QCOMPARE(seam.boxes.size(), fits ? 0 : 1);
        if (!fits)
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
    }

    // Whatever the options, a frame the system builds passes its own check.
    void builtFramesPass() {
        const QList<QByteArray> commands = {QByteArray(), "1", ":9", QByteArray("A\0\r\x03", 4)};
        for (int header : {0, 1, 2})
            for (int start : {1, 2})
                for (int terminator : {0, 1, 2})
                    for (int length : {0, 1, 2})
                        for (const QByteArray &command : commands) {
                            ApplyFraming(QStringLiteral("HeaderOn=%1 BCCStart=%2 TerminatorMode=%3 "
                                                        "BCCLength=%4 HeaderCode=0201")
                                             .arg(header)
                                             .arg(start)
                                             .arg(terminator)
                                             .arg(length));
                            RecordingSeam seam;
                            const QByteArray frame = MakeFrame(command);
                            QVERIFY2(CheckBCC(frame), frame.toHex(' ').constData());
                            QCOMPARE(seam.boxes.size(), 0);
                        }
    }
};

int RunCheckBCCTests(int argc, char **argv) {
    TestCheckBCC test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_checkbcc.moc"
