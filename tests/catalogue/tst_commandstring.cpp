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
