// MakeFrame and AddBCC: the frame under every framing option, the block check forms and the
// 16-bit bound of the covered stretch.
#include "CodecTest.h"
#include "modFunction.h"

#include <QtTest>

using modFunction::AddBCC;
using modFunction::MakeFrame;

class TestFrame : public QObject {
    Q_OBJECT
private slots:
    void makeFrame_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("frame");

        // The worked examples: check value in the row name.
        QTest::newRow("read, 32") << Hex("31") << "" << Hex("02 31 03 32");
        QTest::newRow("read two digits, 32")
            << Hex("31") << "BCCLength=2" << Hex("02 31 03 33 32 0D");
        QTest::newRow("read from header, 30") << Hex("31") << "BCCStart=1" << Hex("02 31 03 30");
        QTest::newRow("read from header two digits, 30")
            << Hex("31") << "BCCStart=1 BCCLength=2" << Hex("02 31 03 33 30 0D");
        QTest::newRow(":3 two digits, 0A")
            << Hex("3A 33") << "BCCLength=2" << Hex("02 3A 33 03 30 41 0D");
        QTest::newRow(":9, NUL check stays") << Hex("3A 39") << "" << Hex("02 3A 39 03 00");
        QTest::newRow("no header, 32") << Hex("31") << "HeaderOn=0" << Hex("31 03 32");
        QTest::newRow("CR LF, 36") << Hex("31") << "TerminatorMode=2" << Hex("02 31 0D 0A 36");
        QTest::newRow("no block check") << Hex("31") << "BCCLength=0" << Hex("02 31 03");
        QTest::newRow("empty command, 03") << QByteArray() << "" << Hex("02 03 03");

        // The other values of the options.
        QTest::newRow("HeaderOn other than 1") << Hex("31") << "HeaderOn=2" << Hex("31 03 32");
        QTest::newRow("no header ignores BCCStart")
            << Hex("31") << "HeaderOn=0 BCCStart=1" << Hex("31 03 32");
        QTest::newRow("no terminator") << Hex("31") << "TerminatorMode=0" << Hex("02 31 31");
        QTest::newRow("terminator mode 3") << Hex("31") << "TerminatorMode=3" << Hex("02 31 31");
        QTest::newRow("header only: start beyond the stretch")
            << QByteArray() << "TerminatorMode=0" << Hex("02 00");
        QTest::newRow("two-byte header, after it")
            << Hex("31") << "HeaderCode=0102" << Hex("01 02 31 03 32");
        QTest::newRow("two-byte header, from it")
            << Hex("31") << "HeaderCode=0102 BCCStart=1" << Hex("01 02 31 03 31");
        QTest::newRow("empty header") << Hex("31") << "HeaderCode=" << Hex("31 03 32");
        QTest::newRow("two-byte terminator")
            << Hex("31") << "TerminatorCode=0304" << Hex("02 31 03 04 36");
        QTest::newRow("BCCStart other than 1 and 2 covers the header")
            << Hex("31") << "BCCStart=0" << Hex("02 31 03 30");
        QTest::newRow("NUL in the command") << Hex("31 00") << "" << Hex("02 31 00 03 32");
        QTest::newRow("unknown BCC length: empty") << Hex("31") << "BCCLength=3" << QByteArray();
        QTest::newRow("BCC length 255: empty") << Hex("31") << "BCCLength=255" << QByteArray();
    }

    void makeFrame() {
        QFETCH(QByteArray, command);
        QFETCH(QString, options);
        QFETCH(QByteArray, frame);
        ApplyFraming(options);
        RecordingSeam seam;
        QCOMPARE(MakeFrame(command).toHex(' '), frame.toHex(' '));
        QCOMPARE(seam.boxes.size(), 0);
    }

    void addBCC_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("tail");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("box"); // lead of the one box expected, empty: none

        QTest::newRow("one byte") << Hex("31 03") << 1 << 0 << 1 << Hex("31 03 32") << "";
        QTest::newRow("digits 00") << Hex("41 41") << 1 << 0 << 2 << Hex("41 41 30 30 0D") << "";
        QTest::newRow("digits 0A") << Hex("0A") << 1 << 0 << 2 << Hex("0A 30 41 0D") << "";
        QTest::newRow("digits 3F uppercase")
            << Hex("3F") << 1 << 0 << 2 << Hex("3F 33 46 0D") << "";
        QTest::newRow("digits FF") << Hex("FF") << 1 << 0 << 2 << Hex("FF 46 46 0D") << "";
        QTest::newRow("tail left out, kept in text")
            << Hex("31 03 41 42") << 1 << 2 << 1 << Hex("31 03 41 42 32") << "";
        QTest::newRow("tail of the whole text")
            << Hex("41 42") << 1 << 2 << 1 << Hex("41 42 00") << "";
        QTest::newRow("start beyond the stretch") << Hex("02") << 2 << 0 << 1 << Hex("02 00") << "";
        QTest::newRow("start beyond, digits")
            << Hex("02") << 2 << 0 << 2 << Hex("02 30 30 0D") << "";
        QTest::newRow("start inside") << Hex("01 02 04") << 3 << 0 << 1 << Hex("01 02 04 04") << "";
        QTest::newRow("empty text") << QByteArray() << 1 << 0 << 1 << Hex("00") << "";
        QTest::newRow("mode 0: empty") << Hex("31") << 1 << 0 << 0 << QByteArray() << "";
        QTest::newRow("mode 3: empty") << Hex("31") << 1 << 0 << 3 << QByteArray() << "";
        QTest::newRow("mode 255: empty") << Hex("31") << 1 << 0 << 255 << QByteArray() << "";
        QTest::newRow("start 0 covers a position before the text")
            << Hex("41") << 0 << 0 << 1 << QByteArray() << "Invalid procedure call or argument";
        QTest::newRow("negative tail reaches past the text")
            << Hex("41") << 1 << -1 << 1 << QByteArray() << "Invalid procedure call or argument";
        QTest::newRow("negative start with nothing covered")
            << Hex("41") << -5 << 10 << 1 << Hex("41 00") << "";
    }

    void addBCC() {
        QFETCH(QByteArray, text);
        QFETCH(int, start);
        QFETCH(int, tail);
        QFETCH(int, mode);
        QFETCH(QByteArray, result);
        QFETCH(QString, box);
        modResorce::LoadFramingDefaults();
        RecordingSeam seam;
        const QByteArray before = text;
        QCOMPARE(AddBCC(text, qint16(start), qint16(tail), quint8(mode)).toHex(' '),
                 result.toHex(' '));
        QCOMPARE(text, before);
        QCOMPARE(seam.boxes.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QVERIFY2(IsTrapBox(seam.boxes[0], box), qPrintable(seam.boxes[0].prompt));
    }

    // The covered stretch may end at position 32,766 and no further.
    void addBCCBound_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("tail");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fits");

        QTest::newRow("ends at 32766") << 32766 << 0 << 1 << true;
        QTest::newRow("ends at 32767") << 32767 << 0 << 1 << false;
        QTest::newRow("ends at 32766 with a tail") << 32767 << 1 << 1 << true;
        QTest::newRow("ends at 32767 with a tail") << 32768 << 1 << 1 << false;
        QTest::newRow("ends at 32766, digits") << 32766 << 0 << 2 << true;
        QTest::newRow("ends at 32767, digits") << 32767 << 0 << 2 << false;
    }

    void addBCCBound() {
        QFETCH(int, length);
        QFETCH(int, tail);
        QFETCH(int, mode);
        QFETCH(bool, fits);
        modResorce::LoadFramingDefaults();
        // "B" then "A"s: an odd number of "A"s over 32,766 covered characters gives B^A = 03.
        QByteArray text(length, 'A');
        text[0] = 'B';
        RecordingSeam seam;
        const QByteArray result = AddBCC(text, 1, qint16(tail), quint8(mode));
        if (fits) {
            QCOMPARE(result, text + (mode == 1 ? QByteArray(1, '\x03') : QByteArray("03\r")));
            QCOMPARE(seam.boxes.size(), 0);
        } else {
            QVERIFY(result.isEmpty());
            QCOMPARE(seam.boxes.size(), 1);
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
        }
    }

    void makeFrameBound_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<int>("commandLength");
        QTest::addColumn<int>("frameLength"); // 0: the frame fails

        QTest::newRow("stretch ends at 32766") << "" << 32764 << 32767;
        QTest::newRow("stretch ends at 32767") << "" << 32765 << 0;
        QTest::newRow("digits, ends at 32766") << "BCCLength=2" << 32764 << 32769;
        QTest::newRow("digits, ends at 32767") << "BCCLength=2" << 32765 << 0;
        QTest::newRow("bare, ends at 32766") << "HeaderOn=0 TerminatorMode=0" << 32766 << 32767;
        QTest::newRow("bare, ends at 32767") << "HeaderOn=0 TerminatorMode=0" << 32767 << 0;
        QTest::newRow("no block check, no bound") << "BCCLength=0" << 40000 << 40002;
    }

    void makeFrameBound() {
        QFETCH(QString, options);
        QFETCH(int, commandLength);
        QFETCH(int, frameLength);
        ApplyFraming(options);
        RecordingSeam seam;
        const QByteArray frame = MakeFrame(QByteArray(commandLength, '1'));
        QCOMPARE(frame.size(), qsizetype(frameLength));
        QCOMPARE(seam.boxes.size(), frameLength == 0 ? 1 : 0);
        if (frameLength == 0)
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
    }

    // A header too long for a 16-bit start position fails in MakeFrame's own trap.
    void makeFrameHeaderTooLong() {
        modResorce::LoadFramingDefaults();
        modResorce::HeaderCode = QByteArray(32767, '\x02');
        RecordingSeam seam;
        QVERIFY(MakeFrame("1").isEmpty());
        QCOMPARE(seam.boxes.size(), 1);
        QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
    }
};

int RunFrameTests(int argc, char **argv) {
    TestFrame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frame.moc"
