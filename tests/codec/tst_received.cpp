// ParseReceived: a received text read once as the unit's frame, the control answers and the
// response codes, at the framing options in force.
#include "CodecTest.h"
#include "ReceivedFrame.h"

#include <QtTest>

using modFunction::ParseReceived;
using modFunction::ReceivedFrame;

namespace {

QByteArray cutName(ReceivedFrame::Cut cut) {
    using Cut = ReceivedFrame::Cut;
    switch (cut) {
    case Cut::Whole:
        return "whole";
    case Cut::NoHeader:
        return "no header";
    case Cut::NoCode:
        return "no code";
    case Cut::OverLimit:
        return "over the limit";
    case Cut::NoTerminator:
        return "no terminator";
    case Cut::NoCheck:
        return "no check";
    case Cut::InCheck:
        return "in the check";
    case Cut::NoCheckCr:
        return "no CR after the check";
    }
    return "?";
}

QByteArray checkName(ReceivedFrame::Check check) {
    using Check = ReceivedFrame::Check;
    switch (check) {
    case Check::Right:
        return "right";
    case Check::Wrong:
        return "wrong";
    case Check::Missing:
        return "missing";
    case Check::Unknown:
        return "unknown";
    }
    return "?";
}

} // namespace

class TestReceivedFrame : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("cut");
        QTest::addColumn<QByteArray>("check");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<int>("end");      // -1: not known
        QTest::addColumn<int>("trailing"); // characters after the check
        QTest::addColumn<QByteArray>("checkGot");
        QTest::addColumn<QByteArray>("checkWanted");

        // Whole frames in each mode: the body 02 41 31 32 33 03 closes with 72.
        QTest::newRow("whole, one byte")
            << "" << Hex("02 41 31 32 33 03 72") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"123"} << 7 << 0 << Hex("72") << Hex("72");
        QTest::newRow("whole, digits")
            << "BCCLength=2" << Hex("02 41 31 32 33 03 37 32 0D") << QByteArray("whole")
            << QByteArray("right") << QByteArray("A") << QByteArrayList{"123"} << 9 << 0
            << QByteArray("72\r") << QByteArray("72\r");
        QTest::newRow("whole, no check")
            << "BCCLength=0" << Hex("02 41 31 32 33 03") << QByteArray("whole")
            << QByteArray("right") << QByteArray("A") << QByteArrayList{"123"} << 6 << 0
            << QByteArray() << QByteArray();
        QTest::newRow("ACK in front")
            << "" << Hex("06 02 41 31 32 33 03 72") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"123"} << 8 << 0 << Hex("72") << Hex("72");
        QTest::newRow("the code alone")
            << "" << Hex("02 41 03 42") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{} << 4 << 0 << Hex("42") << Hex("42");
        QTest::newRow("data lines")
            << "" << Hex("02 41 61 1F 62 03 5E") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"a", "b"} << 7 << 0 << Hex("5E") << Hex("5E");
        // The check of 41 41 03 is 03, the value of ETX: the frame is whole all the same.
        QTest::newRow("a check of 03")
            << "" << Hex("02 41 41 03 03") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"A"} << 5 << 0 << Hex("03") << Hex("03");
        QTest::newRow("characters after the check")
            << "" << Hex("02 41 31 32 33 03 72 78 78") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"123"} << 7 << 2 << Hex("72") << Hex("72");
        QTest::newRow("a data frame after it")
            << "" << Hex("02 41 03 42 02 42 03 41") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{} << 4 << 4 << Hex("42") << Hex("42");

        // Wrong checks.
        QTest::newRow("wrong check")
            << "" << Hex("02 41 31 32 33 03 73") << QByteArray("whole") << QByteArray("wrong")
            << QByteArray("A") << QByteArrayList{"123"} << 7 << 0 << Hex("73") << Hex("72");
        // 02 3A 33 03 closes with 0A, the digit in uppercase.
        QTest::newRow("digits in lowercase")
            << "BCCLength=2" << Hex("02 3A 33 03 30 61 0D") << QByteArray("whole")
            << QByteArray("wrong") << QByteArray(":") << QByteArrayList{"3"} << 7 << 0
            << QByteArray("0a\r") << QByteArray("0A\r");
        QTest::newRow("one wrong digit")
            << "BCCLength=2" << Hex("02 3A 33 03 31") << QByteArray("in the check")
            << QByteArray("wrong") << QByteArray(":") << QByteArrayList{"3"} << -1 << 0
            << QByteArray("1") << QByteArray("0A\r");

        // Each place a frame can be cut.
        // 42 41 alone closes with 03: were the check byte taken from the end, ETX would pass.
        QTest::newRow("ETX, no check")
            << "" << Hex("02 42 41 03") << QByteArray("no check") << QByteArray("missing")
            << QByteArray("B") << QByteArrayList{"A"} << -1 << 0 << QByteArray() << Hex("00");
        QTest::newRow("no terminator")
            << "" << Hex("02 41 31 32") << QByteArray("no terminator") << QByteArray("missing")
            << QByteArray("A") << QByteArrayList{"12"} << -1 << 0 << QByteArray() << QByteArray();
        QTest::newRow("the header alone")
            << "" << Hex("02") << QByteArray("no code") << QByteArray("missing") << QByteArray()
            << QByteArrayList{} << -1 << 0 << QByteArray() << QByteArray();
        QTest::newRow("digits without CR")
            << "BCCLength=2" << Hex("02 41 31 32 33 03 37 32")
            << QByteArray("no CR after the check") << QByteArray("missing") << QByteArray("A")
            << QByteArrayList{"123"} << -1 << 0 << QByteArray("72") << QByteArray("72\r");
        QTest::newRow("one digit")
            << "BCCLength=2" << Hex("02 41 31 32 33 03 37") << QByteArray("in the check")
            << QByteArray("missing") << QByteArray("A") << QByteArrayList{"123"} << -1 << 0
            << QByteArray("7") << QByteArray("72\r");
        // The code stands after the first header wherever it is; the frame does not begin there.
        QTest::newRow("text in front")
            << "" << Hex("78 02 41 03 42") << QByteArray("no header") << QByteArray("missing")
            << QByteArray("A") << QByteArrayList{} << -1 << 0 << QByteArray() << QByteArray();
        QTest::newRow("no header at all")
            << "" << QByteArray("W") << QByteArray("no header") << QByteArray("missing")
            << QByteArray("W") << QByteArrayList{} << -1 << 0 << QByteArray() << QByteArray();
        QTest::newRow("nothing") << "" << QByteArray() << QByteArray("no header")
                                 << QByteArray("missing") << QByteArray() << QByteArrayList{} << -1
                                 << 0 << QByteArray() << QByteArray();
        QByteArray over = Hex("02 41") + QByteArray(32764, '1') + Hex("03");
        over += char(0x41 ^ 0x03); // an even count of "1"s
        QTest::newRow("over the limit")
            << "" << over << QByteArray("over the limit") << QByteArray("missing")
            << QByteArray("A") << QByteArrayList{QByteArray(32764, '1')} << 32768 << 0
            << QByteArray() << QByteArray();

        // Without a header in force the frame begins at once, and its end is not known.
        QTest::newRow("no header in force")
            << "HeaderOn=0" << Hex("41 31 03 73") << QByteArray("whole") << QByteArray("right")
            << QByteArray("A") << QByteArrayList{"1"} << -1 << 0 << Hex("73") << Hex("73");
    }

    void parse() {
        QFETCH(QString, options);
        QFETCH(QByteArray, text);
        ApplyFraming(options);
        RecordingSeam seam;
        const ReceivedFrame frame = ParseReceived(text);
        QTEST(cutName(frame.cut), "cut");
        QTEST(checkName(frame.check), "check");
        QTEST(frame.code, "code");
        QTEST(frame.Lines(), "lines");
        QTEST(int(frame.end), "end");
        QTEST(int(frame.trailing), "trailing");
        QTEST(frame.checkGot, "checkGot");
        QTEST(frame.checkWanted, "checkWanted");
        QCOMPARE(frame.bytes, text);
        QCOMPARE(seam.boxes.size(), 0);
    }

    // BccOk is the codec's CheckBCC on the whole text: ETX read as the check passes it, which
    // is why a frame cut after its ETX is told by its structure.
    void bccOk_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("bccOk");
        QTest::addColumn<QByteArray>("cut");
        QTest::newRow("whole") << Hex("02 41 31 32 33 03 72") << true << QByteArray("whole");
        QTest::newRow("wrong") << Hex("02 41 31 32 33 03 73") << false << QByteArray("whole");
        QTest::newRow("ETX read as the check")
            << Hex("02 42 41 03") << true << QByteArray("no check");
    }
    void bccOk() {
        QFETCH(QByteArray, text);
        modResorce::LoadFramingDefaults();
        const ReceivedFrame frame = ParseReceived(text);
        QTEST(frame.BccOk(), "bccOk");
        QTEST(cutName(frame.cut), "cut");
    }

    void control_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("answer");    // the whole text as a control answer
        QTest::addColumn<QByteArray>("character"); // its first character as one
        QTest::newRow("ACK") << Hex("06") << QByteArray("ACK") << QByteArray("ACK");
        QTest::newRow("NAK") << Hex("15") << QByteArray("NAK") << QByteArray("NAK");
        QTest::newRow("NAK CR") << Hex("15 0D") << QByteArray("NAK") << QByteArray("NAK");
        QTest::newRow("CAN") << Hex("18") << QByteArray("CAN") << QByteArray("CAN");
        QTest::newRow("DLE") << Hex("10") << QByteArray("DLE") << QByteArray("DLE");
        QTest::newRow("ENQ") << Hex("05") << QByteArray("ENQ") << QByteArray("ENQ");
        QTest::newRow("EOT") << Hex("04") << QByteArray("EOT") << QByteArray("EOT");
        // Only a NAK may carry a CR.
        QTest::newRow("ACK CR") << Hex("06 0D") << QByteArray() << QByteArray("ACK");
        QTest::newRow("two NAKs") << Hex("15 15") << QByteArray() << QByteArray("NAK");
        QTest::newRow("ACK and a frame")
            << Hex("06 02 41 03 42") << QByteArray() << QByteArray("ACK");
        QTest::newRow("a frame") << Hex("02 41 03 42") << QByteArray() << QByteArray();
        QTest::newRow("bare W") << QByteArray("W") << QByteArray() << QByteArray();
        QTest::newRow("CR") << Hex("0D") << QByteArray() << QByteArray();
    }
    void control() {
        QFETCH(QByteArray, text);
        modResorce::LoadFramingDefaults();
        QTEST(modFunction::ControlName(modFunction::ControlAnswerOf(text)), "answer");
        QTEST(modFunction::ControlName(modFunction::ControlCharacter(text.at(0))), "character");
        QVERIFY(ParseReceived(text).control == modFunction::ControlAnswerOf(text));
    }

    void responseText_data() {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("A") << QByteArray("A") << QByteArray("Read response");
        QTest::newRow("B") << QByteArray("B") << QByteArray("Read data and card hold");
        QTest::newRow("C") << QByteArray("C") << QByteArray("Write verify response");
        QTest::newRow("D") << QByteArray("D") << QByteArray("Write data and card hold");
        QTest::newRow("W") << QByteArray("W") << QByteArray("Write verify start");
        QTest::newRow("s") << QByteArray("s") << QByteArray("EEPROM Data response");
        QTest::newRow("a") << QByteArray("a") << QByteArray();
        QTest::newRow("S") << QByteArray("S") << QByteArray();
        QTest::newRow("none") << QByteArray() << QByteArray();
        QTest::newRow("two") << QByteArray("AB") << QByteArray();
    }
    void responseText() {
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, text);
        QCOMPARE(modFunction::ResponseText(code), text);
        QCOMPARE(code.size() == 1 && modFunction::IsResponseCode(code.at(0)), !text.isEmpty());
    }
};

int RunReceivedFrameTests(int argc, char **argv) {
    TestReceivedFrame test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_received.moc"
