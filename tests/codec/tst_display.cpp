// ConvertDisplay and ReplaceString: the monitor views, the replace rules of both paths and
// their 16-bit bounds.
#include "CodecTest.h"
#include "modFunction.h"

#include <QtTest>

using modFunction::ConvertDisplay;
using modFunction::ReplaceString;

namespace {
QByteArray Repeat(char c, int count) {
    return QByteArray(count, c);
}
} // namespace

class TestDisplay : public QObject {
    Q_OBJECT
private slots:
    void init() { modResorce::LoadFramingDefaults(); }

    void convertDisplay_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QByteArray>("shown");

        QTest::newRow("HEX frame") << Hex("02 31 03 32") << "HEX" << QByteArray("02 31 03 32");
        QTest::newRow("HEX edge codes")
            << Hex("00 0A 0F 10 FF") << "HEX" << QByteArray("00 0A 0F 10 FF");
        QTest::newRow("HEX one character") << QByteArray("A") << "HEX" << QByteArray("41");
        QTest::newRow("HEX empty") << QByteArray() << "HEX" << QByteArray();
        QTest::newRow("ASCII example") << Hex("02 41 0D 0A 00") << "ASCII" << Hex("02 41 01 0A 01");
        QTest::newRow("ASCII unchanged")
            << QByteArray("Plain\ttext\n") << "ASCII" << QByteArray("Plain\ttext\n");
        QTest::newRow("ASCII CR LF") << Hex("0D 0A") << "ASCII" << Hex("01 0A");
        QTest::newRow("ASCII runs") << Hex("00 00 0D 0D") << "ASCII" << Hex("01 01 01 01");
        QTest::newRow("ASCII empty") << QByteArray() << "ASCII" << QByteArray();
        for (const char *view : {"hex", "Hex", "Ascii", "ascii", "", "HEX ", " ASCII", "TEXT"})
            QTest::newRow(qPrintable(QStringLiteral("view \"%1\"").arg(QLatin1String(view))))
                << Hex("02 31 0D") << QString::fromLatin1(view) << QByteArray();
    }

    void convertDisplay() {
        QFETCH(QByteArray, text);
        QFETCH(QString, view);
        QFETCH(QByteArray, shown);
        RecordingSeam seam;
        QCOMPARE(ConvertDisplay(text, view), shown);
        QCOMPARE(seam.boxes.size(), 0);
    }

    void hexBound_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        QTest::newRow("32766 characters") << 32766 << true;
        QTest::newRow("32767 characters") << 32767 << false;
    }

    void hexBound() {
        QFETCH(int, length);
        QFETCH(bool, fits);
        RecordingSeam seam;
        const QByteArray shown = ConvertDisplay(Repeat('\xab', length), QStringLiteral("HEX"));
        if (fits) {
            QCOMPARE(shown.size(), qsizetype(3 * length - 1));
            QVERIFY(shown.startsWith("AB AB") && shown.endsWith("AB AB"));
            QCOMPARE(seam.boxes.size(), 0);
        } else {
            QVERIFY(shown.isEmpty());
            QCOMPARE(seam.boxes.size(), 1);
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
        }
    }

    // The ASCII view replaces in place, so a NUL or CR may stand at position 32,767 at most.
    void asciiBound_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("NUL at 32767") << Repeat('x', 32766) + Hex("00") << true;
        QTest::newRow("NUL at 32768") << Repeat('x', 32767) + Hex("00") << false;
        QTest::newRow("CR at 32767") << Repeat('x', 32766) + Hex("0D") << true;
        QTest::newRow("CR at 32768") << Repeat('x', 32767) + Hex("0D") << false;
        QTest::newRow("NUL and CR beyond: one box") << Repeat('x', 32767) + Hex("00 0D") << false;
        QTest::newRow("long text without NUL or CR") << Repeat('x', 40000) << true;
    }

    void asciiBound() {
        QFETCH(QByteArray, text);
        QFETCH(bool, fits);
        RecordingSeam seam;
        const QByteArray shown = ConvertDisplay(text, QStringLiteral("ASCII"));
        if (fits) {
            QByteArray expected = text;
            expected.replace('\0', '\x01').replace('\r', '\x01');
            QCOMPARE(shown, expected);
            QCOMPARE(seam.boxes.size(), 0);
        } else {
            QVERIFY(shown.isEmpty());
            QCOMPARE(seam.boxes.size(), 1);
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
        }
    }

    void replaceString_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("result");

        QTest::newRow("write data")
            << QByteArray("First data\r\nSecond data\r\nThird data\r\n") << QByteArray("\r\n")
            << QByteArray("\x1f") << QByteArray("First data\x1fSecond data\x1fThird data\x1f");
        QTest::newRow("aab: new ab not searched again")
            << QByteArray("aab") << QByteArray("ab") << QByteArray("b") << QByteArray("ab");
        QTest::newRow("aab: in place, searched again")
            << QByteArray("aab") << QByteArray("ab") << QByteArray("ba") << QByteArray("baa");
        QTest::newRow("abab: in place")
            << QByteArray("abab") << QByteArray("ab") << QByteArray("ba") << QByteArray("bbaa");
        QTest::newRow("aa to bbbb")
            << QByteArray("aa") << QByteArray("a") << QByteArray("bb") << QByteArray("bbbb");
        QTest::newRow("replacement holds the search")
            << QByteArray("aa") << QByteArray("a") << QByteArray("ab") << QByteArray("abab");
        QTest::newRow("no occurrence")
            << QByteArray("abc") << QByteArray("x") << QByteArray("y") << QByteArray("abc");
        QTest::newRow("empty search")
            << QByteArray("abc") << QByteArray() << QByteArray("x") << QByteArray("abc");
        QTest::newRow("replacement equal to search")
            << QByteArray("abab") << QByteArray("ab") << QByteArray("ab") << QByteArray("abab");
        QTest::newRow("empty text")
            << QByteArray() << QByteArray("a") << QByteArray("b") << QByteArray();
        QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc\r\n") << QByteArray("\r\n")
                                             << QByteArray("\x1f") << QByteArray("a\rb\nc\x1f");
        QTest::newRow("CR CR LF LF") << QByteArray("\r\r\n\n") << QByteArray("\r\n")
                                     << QByteArray("\x1f") << QByteArray("\r\x1f\n");
        QTest::newRow("in place, replacement sorts before")
            << QByteArray("bba") << QByteArray("ba") << QByteArray("ab") << QByteArray("abb");
        QTest::newRow("in place, overlap gone")
            << QByteArray("aaa") << QByteArray("aa") << QByteArray("ab") << QByteArray("aba");
        QTest::newRow("deletion not searched again")
            << QByteArray("aabb") << QByteArray("ab") << QByteArray() << QByteArray("ab");
        QTest::newRow("NUL in place")
            << Hex("00 41 00") << Hex("00") << Hex("01") << Hex("01 41 01");
        QTest::newRow("in place, long cascade") << Repeat('a', 5000) + "b" << QByteArray("ab")
                                                << QByteArray("ba") << "b" + Repeat('a', 5000);
    }

    void replaceString() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, search);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, result);
        RecordingSeam seam;
        QCOMPARE(ReplaceString(text, search, replacement), result);
        QCOMPARE(seam.boxes.size(), 0);
    }

    void replaceBound_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("search");
        QTest::addColumn<QByteArray>("replacement");
        QTest::addColumn<QByteArray>("result"); // empty: overflow

        const QByteArray a("a"), b("b"), bb("bb");
        QTest::newRow("in place, begins at 32767")
            << Repeat('x', 32766) + a << a << b << Repeat('x', 32766) + b;
        QTest::newRow("in place, begins at 32768")
            << Repeat('x', 32767) + a << a << b << QByteArray();
        QTest::newRow("in place, positions count from the start")
            << Repeat('x', 20000) + a + Repeat('x', 20000) + a << a << b << QByteArray();
        QTest::newRow("lengths differ, ends at 32766")
            << Repeat('x', 32765) + a << a << bb << Repeat('x', 32765) + bb;
        QTest::newRow("lengths differ, ends at 32767")
            << Repeat('x', 32766) + a << a << bb << QByteArray();
        QTest::newRow("two-character search ends at 32766")
            << Repeat('x', 32764) + "ab" << QByteArray("ab") << QByteArray("c")
            << Repeat('x', 32764) + "c";
        QTest::newRow("two-character search ends at 32767")
            << Repeat('x', 32765) + "ab" << QByteArray("ab") << QByteArray("c") << QByteArray();
        QTest::newRow("lengths differ, positions count after the occurrence")
            << a + Repeat('x', 32765) + a << a << bb << bb + Repeat('x', 32765) + bb;
        QTest::newRow("lengths differ, next occurrence ends at 32767")
            << a + Repeat('x', 32766) + a << a << bb << QByteArray();
        QByteArray pairs, separators;
        for (int i = 0; i < 20000; ++i) {
            pairs += "\r\n";
            separators += '\x1f';
        }
        QTest::newRow("20000 CR LF pairs")
            << pairs << QByteArray("\r\n") << QByteArray("\x1f") << separators;
        QTest::newRow("search of 32767 occurs")
            << Repeat('a', 32767) << Repeat('a', 32767) << Repeat('b', 32767) << Repeat('b', 32767);
        QTest::newRow("search of 32768 occurs")
            << Repeat('a', 32768) << Repeat('a', 32768) << Repeat('b', 32768) << QByteArray();
        QTest::newRow("search of 32768 absent")
            << Repeat('a', 100) << Repeat('a', 32768) << Repeat('b', 32768) << Repeat('a', 100);
        QTest::newRow("long text, no occurrence")
            << Repeat('x', 40000) << a << b << Repeat('x', 40000);
    }

    void replaceBound() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, search);
        QFETCH(QByteArray, replacement);
        QFETCH(QByteArray, result);
        RecordingSeam seam;
        QCOMPARE(ReplaceString(text, search, replacement), result);
        QCOMPARE(seam.boxes.size(), result.isEmpty() ? 1 : 0);
        if (result.isEmpty())
            QVERIFY2(IsTrapBox(seam.boxes[0], "Overflow"), qPrintable(seam.boxes[0].prompt));
    }
};

int RunDisplayTests(int argc, char **argv) {
    TestDisplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_display.moc"
