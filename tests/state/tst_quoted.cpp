// How a message quotes a text from outside: what does not print escaped as the record escapes
// control bytes, at most 80 characters shown.

#include "Quoted.h"

#include <QtTest>

class TestQuoted : public QObject {
    Q_OBJECT
private slots:
    void quoted_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "/dev/ttyUSB0"
                               << "\"/dev/ttyUSB0\"";
        QTest::newRow("Latin-1 and beyond")
            << QString::fromUtf8("Zähler €") << QString::fromUtf8("\"Zähler €\"");
        QTest::newRow("CR LF tab") << "a\r\nb\tc"
                                   << "\"a\\r\\nb\\tc\"";
        QTest::newRow("NUL, ESC, DEL") << QString("a") + QChar(0) + "\x1B[2J\x7F"
                                       << "\"a\\x00\\x1B[2J\\x7F\"";
        // C1 controls: 0x9B is the one-byte CSI of some terminals.
        QTest::newRow("C1") << QString("x") + QChar(0x80) + QChar(0x9B) + "2J" + QChar(0x9F) +
                                   QChar(0xA0)
                            << QString("\"x\\x80\\x9B2J\\x9F") + QChar(0xA0) + "\"";
        QTest::newRow("format characters")
            << QString("ab") + QChar(0x202E) + QChar(0xFEFF) << "\"ab\\u202E\\uFEFF\"";
        QTest::newRow("lone surrogate") << QString("a") + QChar(0xD800) << "\"a\\uD800\"";
        QTest::newRow("beyond the first plane")
            << QString::fromUtf8("\xF0\x9F\x98\x80") + QString::fromUcs4(U"\U000E0001")
            << QString::fromUtf8("\"\xF0\x9F\x98\x80\\U000E0001\"");
        QTest::newRow("80 characters") << QString(80, u'x') << '"' + QString(80, u'x') + '"';
        QTest::newRow("100000 characters")
            << "usb:serial=" + QString(99989, u'A')
            << "\"usb:serial=" + QString(69, u'A') + "... (100000 characters)\"";
    }
    void quoted() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(Quoted(text), shown);
        QCOMPARE(Quoted(text, false), shown.mid(1, shown.size() - 2));
    }
};

QTEST_GUILESS_MAIN(TestQuoted)
#include "tst_quoted.moc"
