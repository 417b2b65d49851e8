// The catalogue without a window: names, codes, and how a command and its parameter or data
// lines become the command string and, through MakeFrame, the frame of the shared table.

#include "Catalogue.h"
#include "CommandString.h"
#include "Failure.h"
#include "FrameTable.h"
#include "modFunction.h"
#include "modResorce.h"

#include <QtTest>

class TestCommandString : public QObject {
    Q_OBJECT
private slots:
    void init() {
        modResorce::LoadCommSetDefaults();
        modResorce::LoadFramingDefaults();
    }

    void tableFrames_data() {
        QTest::addColumn<int>("bcc");
        QTest::addColumn<int>("index");
        for (int bcc : {1, 2})
            for (int i = 0; i < FrameTable().size(); ++i)
                QTest::addRow("%s, BCC %d", FrameTable()[i].name, bcc) << bcc << i;
    }
    void tableFrames() {
        QFETCH(int, bcc);
        QFETCH(int, index);
        const FrameRow &r = FrameTable()[index];
        modResorce::BCCLength = quint8(bcc);
        const Catalogue::Command *command = Catalogue::Find(r.name);
        QVERIFY(command);
        QCOMPARE(Catalogue::CommandName(Catalogue::Rows().at(r.row)), QByteArray(r.name));
        QByteArray parameter;
        switch (command->parameter) {
        case Catalogue::Parameter::WriteData: {
            QByteArrayList lines;
            for (const QString &line : r.lines)
                lines << Catalogue::LineBytes(line);
            parameter = Catalogue::PackWriteData(Catalogue::WriteDataText(lines));
            break;
        }
        case Catalogue::Parameter::ParameterBox:
            parameter = Catalogue::LineBytes(r.parameter);
            break;
        case Catalogue::Parameter::None:
            QVERIFY(r.parameter.isEmpty() && r.lines.isEmpty());
            break;
        }
        QCOMPARE(modFunction::MakeFrame(Catalogue::CommandString(command, parameter)),
                 bcc == 1 ? r.frameBcc1 : r.frameBcc2);
    }

    void everyCommandIsInTheTable() {
        QStringList inTable, inCatalogue;
        for (const FrameRow &r : FrameTable())
            inTable << r.name;
        for (const QByteArray &row : Catalogue::Rows())
            if (!row.startsWith('-'))
                inCatalogue << QString::fromLatin1(Catalogue::CommandName(row));
        QCOMPARE(inTable, inCatalogue);
    }

    void packWriteData_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("packed");
        QTest::newRow("three lines") << QByteArray("a\r\nb\r\nc\r\n")
                                     << QByteArray("a\x1f"
                                                   "b\x1f"
                                                   "c");
        QTest::newRow("empty middle line") << QByteArray("a\r\n\r\nc\r\n")
                                           << QByteArray("a\x1f\x1f"
                                                         "c");
        QTest::newRow("only line breaks") << QByteArray("\r\n\r\n") << QByteArray();
        QTest::newRow("leading line break") << QByteArray("\r\nA")
                                            << QByteArray("\x1f"
                                                          "A");
        QTest::newRow("lone CR and LF stay") << QByteArray("a\rb\nc") << QByteArray("a\rb\nc");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void packWriteData() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, packed);
        QCOMPARE(Catalogue::PackWriteData(text), packed);
    }

    // A line too long to pack throws: the data are never given back empty.
    void packWriteDataRefusesALineTooLong() {
        QCOMPARE(Catalogue::PackWriteData(QByteArray(32764, 'x') + "\r\n").size(), 32764);
        try {
            Catalogue::PackWriteData(QByteArray(32765, 'x') + "\r\n");
            QFAIL("no failure");
        } catch (const Failure &f) {
            QCOMPARE(
                f.description,
                QStringLiteral("Overflow: an occurrence ends at position 32767, beyond 32766"));
        }
    }

    // The frame as it goes out, or a failure naming the limit; never another frame.
    void commandFrame_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("parameter");
        QTest::addColumn<QByteArray>("frame"); // empty: refused
        QTest::addColumn<QString>("reason");
        const QString limit = QStringLiteral("over the limit of 32766 bytes that one monitor line "
                                             "shows; nothing was sent");
        QTest::newRow("Read") << QByteArray("Read") << QByteArray("ignored")
                              << QByteArray::fromHex("02310332") << QString();
        QTest::newRow("Write, three lines")
            << QByteArray("Write") << QByteArray("a\r\nb\r\n")
            << QByteArray::fromHex("0233611f6203") + char(0x33 ^ 0x61 ^ 0x1f ^ 0x62 ^ 0x03)
            << QString();
        QTest::newRow("Write at the limit")
            << QByteArray("Write") << QByteArray(32762, 'x')
            << modFunction::MakeFrame("3" + QByteArray(32762, 'x')) << QString();
        QTest::newRow("Write one over")
            << QByteArray("Write") << QByteArray(32763, 'x') << QByteArray()
            << "the frame would be 32767 bytes long, " + limit;
        QTest::newRow("Write, a line of 32,765")
            << QByteArray("Write") << QByteArray(32765, 'x') + "\r\n"
            << QByteArray()
            << "the write data cannot be packed (Overflow: an occurrence ends at position 32767, "
               "beyond 32766), so the frame would be " +
                   limit;
        QTest::newRow("Communication Check one over")
            << QByteArray("Communication Check") << QByteArray(32763, '1') << QByteArray()
            << "the frame would be 32767 bytes long, " + limit;
    }
    void commandFrame() {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, parameter);
        QFETCH(QByteArray, frame);
        QFETCH(QString, reason);
        QString got;
        QByteArray built;
        try {
            built = Catalogue::CommandFrame(Catalogue::Find(name), parameter);
        } catch (const Failure &f) {
            got = f.description;
        }
        QCOMPARE(got, reason);
        QCOMPARE(built.toHex(' '), frame.toHex(' '));
    }

    void writeDataTextEndsEachLine() {
        QCOMPARE(Catalogue::WriteDataText({"a", "", "-b"}), QByteArray("a\r\n\r\n-b\r\n"));
        QCOMPARE(Catalogue::WriteDataText({}), QByteArray());
    }

    void lineBytes() {
        QCOMPARE(Catalogue::LineBytes(QStringLiteral("p\u00e9\u00a0\n")),
                 QByteArray("p\xe9\xa0\r\n"));
        QCOMPARE(Catalogue::LineBytes(QString(QChar(0)) + 'x'), QByteArray("\0x", 2));
        try {
            Catalogue::LineBytes(QStringLiteral("12\u20ac4"));
            QFAIL("no failure");
        } catch (const Failure &f) {
            QCOMPARE(
                f.description,
                QStringLiteral(
                    "Character \"\u20ac\" (U+20AC) cannot be sent: it has no single-byte code"));
        }
        try {
            Catalogue::LineBytes(QStringLiteral("\U0001F600"));
            QFAIL("no failure");
        } catch (const Failure &f) {
            QVERIFY2(f.description.contains("(U+1F600)"), qPrintable(f.description));
        }
    }

    void commandString() {
        QCOMPARE(Catalogue::CommandString(nullptr, "ignored"), QByteArray());
        QCOMPARE(Catalogue::CommandString(Catalogue::Find("Reset"), QByteArray()), QByteArray("<"));
        QCOMPARE(Catalogue::CommandString(Catalogue::Find("EEPROM Write"), "1,2"),
                 QByteArray("t1,2"));
        QVERIFY(Catalogue::ParameterOf("Write Wait") == Catalogue::Parameter::WriteData);
        QVERIFY(Catalogue::ParameterOf("EEPROM Open") == Catalogue::Parameter::ParameterBox);
        QVERIFY(Catalogue::ParameterOf("EEPROM Write End") == Catalogue::Parameter::None);
        QVERIFY(Catalogue::ParameterOf("Write Wait ") == Catalogue::Parameter::None);
    }
};

QTEST_GUILESS_MAIN(TestCommandString)
#include "tst_commandstring.moc"
