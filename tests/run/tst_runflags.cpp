// kxpz-run's options for long runs, as a process against a scripted unit on a pseudo-terminal
// and kxpz-sim: the answer time, and what the options refuse.

#include "Catalogue.h"
#include "FrameTable.h"
#include "PtyPair.h"
#include "ReferenceFrame.h"
#include "RunJson.h"
#include "RunOptions.h"
#include "RunOutput.h"
#include "RunProcess.h"
#include "ScriptedLine.h"
#include "ScriptedUnit.h"
#include "Version.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

namespace {

// The leading A is the response code that the "expect A" steps below look for; three data fields
// follow it, parted by the byte 1F.
const QByteArray CardAnswer = reference::frame("AFirst data\x1fSecond data\x1fThird data");
// The whole frame for Read: STX, the digit 1, ETX and the block check, 31 xor 03 = 32. Tests
// compare all that the unit received with it, so a second send of the same frame would fail them.
const QByteArray ReadFrame = FromHex("02 31 03 32");

// The lines of a file without their time stamps.
QList<QByteArray> Texts(const QString &path) {
    // The file's bytes go into a RunResult so that texts() takes the stamps off a log exactly as
    // it does for standard output, and the two can be compared. A file that does not open leaves
    // the output empty, which shows up as a mismatch in the caller.
    QFile file(path);
    RunResult r;
    if (file.open(QIODevice::ReadOnly))
        r.out = file.readAll();
    return r.texts();
}

// The "event" of each JSON line.
QList<QByteArray> Events(const RunResult &r) {
    QList<QByteArray> events;
    // A line that is not a JSON object adds an empty name instead of being skipped, so stray text
    // among the events makes an exact comparison fail.
    for (const QByteArray &line : r.lines())
        events << QJsonDocument::fromJson(line).object().value("event").toString().toUtf8();
    return events;
}

// The milliseconds of a line's +HH:MM:SS.mmm stamp; -1 for a line without one.
qint64 StampMs(const QByteArray &line) {
    // The hours take two digits or more because a relative stamp does not start again after a day.
    // The blank at the end is part of the pattern, so a stamp with nothing after it gives -1.
    static const QRegularExpression stamp(
        QStringLiteral("^\\+([0-9]{2,}):([0-5][0-9]):([0-5][0-9])\\.([0-9]{3}) "));
    const QRegularExpressionMatch m = stamp.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return -1;
    // Hours, minutes and seconds are folded into seconds first: +25:01:01.001 gives (25 * 60 + 1)
    // * 60 + 1 = 90061 seconds, then 90061 * 1000 + 1 = 90061001 ms.
    return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
            m.captured(3).toLongLong()) *
               1000 +
           m.captured(4).toLongLong();
}

// What the completion of kxpz-run offers with the cursor at the end of line, one a line, as
// bash hands the line to it.
QStringList Completion(const QString &line) {
    QProcess bash;
    // In the script $1 is the completion file and $2 the line; the "-" only fills $0. The read
    // splits at blanks without regard to quotes, so 'Read W arrives as two words, 'Read and W. It
    // also drops a blank at the end, so an empty last word is added for a line that ends in one:
    // that is the word being completed. The two options keep the user's own bash start files from
    // changing the result.
    bash.start("bash", {"--norc", "--noprofile", "-c", R"(
        . "$1"
        COMP_LINE=$2 COMP_POINT=${#2}
        read -r -a COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        _kxpz_run kxpz-run "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}")",
                        "-", QStringLiteral(KXPZ_SOURCE_DIR "/dist/completion/kxpz-run"), line});
    // The message takes the place of the offers, so that the comparison in the test fails and
    // shows why. It is also what comes back when bash cannot be started.
    if (!bash.waitForFinished(10000))
        return {"(bash did not end)"};
    QStringList offered = QString::fromUtf8(bash.readAllStandardOutput()).split(u'\n');
    // With nothing to offer, printf still writes one empty line; taking out the empty entries
    // makes that an empty list.
    offered.removeAll(QString());
    // What bash writes on standard error is added to the offers, so an error in the completion
    // script breaks the comparison even when the offers are right.
    return offered +
           QString::fromUtf8(bash.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Qt Test calls each slot once, or, where a slot of the same name with _data exists, once for each
// row which that one adds; QFETCH reads the row's columns by name and type. The class has no
// fields, so tests share nothing and each makes its own lines and directories. The tests on a line
// follow one order: the unit's replies are set, RunKxpz runs the program to its end, then its
// output, its exit code and sometimes the bytes at the unit are compared.
class TestRunFlags : public QObject {
    Q_OBJECT
private slots:
    void answerTimeParsed_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("error");
        QTest::newRow("default") << QStringList{} << 1000 << QString();
        // This row and the next stand on the two bounds, 10 ms and 3600000 ms, which are
        // themselves accepted; 9ms and 61m further down lie just outside them.
        QTest::newRow("least") << QStringList{"--answer-time", "10ms"} << 10 << QString();
        QTest::newRow("most") << QStringList{"--answer-time=1h"} << 3600000 << QString();
        QTest::newRow("seconds") << QStringList{"--answer-time", "2.5s"} << 2500 << QString();
        // The 0 in this and the other refused rows only fills the column: the time is compared
        // just for rows without an error.
        QTest::newRow("too short") << QStringList{"--answer-time", "9ms"} << 0
                                   << "bad --answer-time: \"9ms\" is outside 10ms to 1h";
        QTest::newRow("too long") << QStringList{"--answer-time", "61m"} << 0
                                  << "bad --answer-time: \"61m\" is outside 10ms to 1h";
        QTest::newRow("no unit") << QStringList{"--answer-time", "500"} << 0
                                 << "bad --answer-time: \"500\" is not a duration: write it "
                                    "with its unit, as in 500ms, 2s, 10m, 8h or 1d";
        // The value 2s is good in itself; what is refused here is the option together with --tap.
        QTest::newRow("the tap") << QStringList{"--tap", "c", "--answer-time", "2s"} << 0
                                 << "--answer-time is for a run of commands; the tap takes none";
    }
    void answerTimeParsed() {
        QFETCH(QStringList, arguments);
        QFETCH(int, ms);
        QFETCH(QString, error);
        const RunOptions o = ParseRunOptions(QStringList{"kxpz-run", "--port", "p"} + arguments +
                                             QStringList{"Read"});
        QCOMPARE(o.error, error);
        if (error.isEmpty())
            QCOMPARE(o.answerMs, ms);
    }

    // The answer is waited for as long as --answer-time says, on every send: a late answer
    // within it is taken, one after it is no response (and the frame is not sent again).
    void answerTimeOnTheLine_data() {
        QTest::addColumn<QStringList>("option");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("status");
        // The delay lies well to one side of the limit in each row: 600 ms against 100, 1600
        // against the default 1000, 1600 against 3000. The last two rows have the same delay, so
        // the option alone turns the failure into a response.
        QTest::newRow("short, answer late")
            << QStringList{"--answer-time", "100ms"} << 600 << 1
            << QByteArray("Status : Communication error.  No response");
        QTest::newRow("default, answer late")
            << QStringList{} << 1600 << 1
            << QByteArray("Status : Communication error.  No response");
        QTest::newRow("long, answer late") << QStringList{"--answer-time", "3s"} << 1600 << 0
                                           << QByteArray("Status : Read response");
    }
    void answerTimeOnTheLine() {
        QFETCH(QStringList, option);
        QFETCH(int, delayMs);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, status);
        Line line;
        // The outer list has one reply for each frame the unit gets, and a reply is a list of
        // pieces, each with its delay in milliseconds and its bytes. An empty reply leaves the
        // frame unanswered.
        line.unit->answer({{{delayMs, CardAnswer}}});
        const RunResult r = RunKxpz(QStringList{"--port", line.device()} + option +
                                    QStringList{"Read", "expect A"});
        QVERIFY2(r.has(status), r.out.constData());
        QCOMPARE(r.exitCode, exitCode);
        // The wait gives a wrongly repeated frame time to reach the unit before its bytes are
        // compared.
        QThread::msleep(200);
        QCOMPARE(line.unit->received(), ReadFrame);
    }

    // A units file gives one unit its own answer time; the others keep --answer-time's.
    void answerTimePerUnit() {
        Line slow, quick;
        // Both units answer equally late, at 1600 ms, so only the time each one is given decides:
        // 3 s from the units file for one, 500 ms from the command line for the other.
        slow.unit->answer({{{1600, CardAnswer}}});
        quick.unit->answer({{{1600, CardAnswer}}});
        QTemporaryDir dir;
        const QString units = dir.filePath("bench.units");
        QFile file(units);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((slow.device() + " id=slow answer-time=3s\n" + quick.device() + " id=quick\n")
                       .toUtf8());
        // Closing the file writes out what is still buffered, which must happen before the other
        // process reads it.
        file.close();
        const RunResult r =
            RunKxpz({"--units", units, "--answer-time", "500ms", "Read", "expect A"});
        // One failed unit is enough for exit status 1, although the other one passed.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.has("[slow] Status : Read response"), r.out.constData());
        QVERIFY2(r.has("[quick] Status : Communication error.  No response"), r.out.constData());
    }

    // Quiet, standard output has the failure as it happens and the run's end; the log has
    // every line, the same as without --quiet.
    void quietKeepsFailuresAndTheEnd() {
        // One reply for each of the three rounds; the empty one in the middle makes round 2, and
        // no other, fail.
        const QList<Reply> answers = {{{5, CardAnswer}}, {}, {{5, CardAnswer}}};
        const QStringList steps{"--repeat", "3", "Read", "expect A"};
        QTemporaryDir dir;
        // One line for both, so that the lines name the same device.
        Line line;
        line.unit->answer(answers);
        const RunResult full = RunKxpz(
            QStringList{"--port", line.device(), "--log", dir.filePath("full.log")} + steps);
        QCOMPARE(full.exitCode, 1);
        // The first run has used up the three replies, so they are set again for the second.
        line.unit->answer(answers);
        const RunResult r = RunKxpz(
            QStringList{"--port", line.device(), "--quiet", "--log", dir.filePath("quiet.log")} +
            steps);
        QCOMPARE(r.exitCode, 1);
        const QByteArray failed =
            "Failed : round 2: argument 2: expect A: wanted A, got no-response";
        // The list is exact, so any further line on standard output fails the test. Three rounds
        // of two steps make 6 steps, which shows that round 3 runs although round 2 failed. Read
        // passes all 3 times, even unanswered in round 2: the missing answer is counted against
        // the expectation, which has 2 passed and 1 failed.
        QCOMPARE(r.texts(),
                 (QList<QByteArray>{
                     failed, "Steps : 1. Read : 3 passed, 0 failed",
                     "Steps : 2. expect A : 2 passed, 1 failed, first in round 2",
                     "Loop : 3 rounds run, first failed round 2",
                     "Summary : 6 of 6 steps run, 2 expectations met, 1 failed, 3 sends, 0 NAKs "
                     "received, 0 data frames answered (0 given up with DLE), exit status 1"}));
        // The log is whole: the lines of the run without --quiet, its own run's.
        const QList<QByteArray> quietLog = Texts(dir.filePath("quiet.log"));
        // The sizes are compared first because the comparisons after this leave out the first
        // line, which is each run's own.
        QCOMPARE(quietLog.size(), full.texts().size());
        QCOMPARE(quietLog.mid(1), full.texts().mid(1));
        QCOMPARE(Texts(dir.filePath("full.log")).mid(1), full.texts().mid(1));
        // The frame sent is among the lines that quiet keeps from standard output, so finding it
        // here proves that the log is not cut down in the same way.
        QVERIFY(quietLog.contains("SD:02 31 03 32"));
        // The failure is written to both places, and must still stand only once in the log.
        QCOMPARE(quietLog.count(failed), 1);
    }

    // In jsonl the start event stays, which names the schema.
    void quietJsonl() {
        Line line;
        // The Read gets no answer, so there is a failure to report.
        line.unit->answer({{}});
        const RunResult r =
            RunKxpz({"--port", line.device(), "--quiet", "--format", "jsonl", "Read", "expect A"});
        QCOMPARE(r.exitCode, 1);
        // The comparison covers the order too, and leaves no room for events of the frames sent or
        // received.
        QCOMPARE(Events(r), (QList<QByteArray>{"start", "failed", "summary"}));
        QVERIFY2(r.out.contains("\"text\":\"Failed : argument 2: expect A: wanted A, got "
                                "no-response\""),
                 r.out.constData());
    }

    void elapsed_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QByteArray>("stamp");
        QTest::newRow("zero") << qint64(0) << QByteArray("+00:00:00.000");
        QTest::newRow("ms") << qint64(81) << QByteArray("+00:00:00.081");
        // The hours run on past 24 and no days are split off: 90061001 ms is 25 hours, 1 minute, 1
        // second and 1 ms.
        QTest::newRow("past a day") << qint64(90061001) << QByteArray("+25:01:01.001");
    }
    void elapsed() {
        QFETCH(qint64, ms);
        QFETCH(QByteArray, stamp);
        QCOMPARE(RunOutput::Elapsed(ms), stamp);
    }

    // Relative stamps count from the run's start, delta ones from the line before; the lines
    // are the same, and the log keeps the absolute stamps.
    void timestamps_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("relative") << "relative";
        QTest::newRow("delta") << "delta";
    }
    void timestamps() {
        QFETCH(QString, mode);
        Line line;
        line.unit->answer({{{400, CardAnswer}}});
        QTemporaryDir dir;
        const QString log = dir.filePath("run.log");
        const RunResult r = RunKxpz(
            {"--port", line.device(), "--timestamps", mode, "--log", log, "Read", "expect A"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = r.lines();
        // The first line has nothing before it, so its stamp is zero in both modes. Asking with
        // value(0) gives an empty text, and so a plain failure, if the run printed nothing.
        QCOMPARE(lines.value(0), QByteArray("+00:00:00.000 Start kxpz-run " KXPZ_VERSION));
        // The sum is the time since the start in either mode, so one check serves both. A frame
        // sent at 10 ms and answered at 410 has the relative stamps 10 and 410, of which the loop
        // adds the differences 10 and 400; delta stamps are such differences already and are added
        // as they are. If neither frame is shown, both marks stay at -1 and their difference of 0
        // fails the check for at least 350 ms.
        qint64 sum = 0, sd = -1, rd = -1, before = 0;
        for (const QByteArray &shown : lines) {
            const qint64 ms = StampMs(shown);
            QVERIFY2(ms >= 0, shown.constData());
            const qint64 since = mode == "delta" ? ms : ms - before;
            // In relative mode this also fails when a stamp is earlier than that of the line
            // before.
            QVERIFY2(since >= 0, shown.constData());
            sum += since;
            before = ms;
            if (shown.contains(" SD:"))
                sd = sum;
            if (shown.contains(" RD:"))
                rd = sum;
        }
        // The unit answers 400 ms after the frame.
        QVERIFY2(rd - sd >= 350 && rd - sd < 5000, r.out.constData());
        QCOMPARE(r.texts(), Texts(log));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The part before the first blank must read as a date and time with milliseconds; a stamp
        // such as +00:00:00.400 does not.
        for (const QByteArray &logged : file.readAll().trimmed().split('\n'))
            QVERIFY2(QDateTime::fromString(QString::fromLatin1(logged.left(logged.indexOf(' '))),
                                           Qt::ISODateWithMs)
                         .isValid(),
                     logged.constData());
    }

    // Over many units each unit is quiet, and every unit's lines count from the one start.
    void quietAndRelativeOverUnits() {
        Line first, second;
        first.unit->answer({{{5, CardAnswer}}});
        second.unit->answer({{{5, CardAnswer}}});
        const RunResult r = RunKxpz({"--port", first.device(), "--port", second.device(), "--quiet",
                                     "--timestamps", "relative", "Read", "expect A"});
        QCOMPARE(r.exitCode, 0);
        QList<QByteArray> texts;
        for (const QByteArray &shown : r.lines()) {
            const qint64 ms = StampMs(shown);
            // The upper bound catches a stamp that is not counted from this run's start.
            QVERIFY2(ms >= 0 && ms < 10000, shown.constData());
            // Stamps differ from run to run, so only the text after the first blank is kept for
            // the comparison.
            texts << shown.mid(shown.indexOf(' ') + 1);
        }
        const QByteArray summary = "Summary : 2 of 2 steps run, 1 expectations met, 0 failed, 1 "
                                   "send, 0 NAKs received, 0 data frames answered (0 given up "
                                   "with DLE), exit status 0";
        // Two lines for each unit and one for them all make five; a quiet run without failures may
        // print nothing else.
        QList<QByteArray> expected;
        for (const QString &device : {first.device(), second.device()})
            expected << "[" + device.toUtf8() + "] " + summary
                     << "[" + device.toUtf8() + "] Unit : passed, exit status 0";
        expected << "Units : 2 units, 2 passed, 0 failed, 0 port not opened or lost, 0 other, "
                    "exit status 0";
        // Sorting both lists leaves open which unit ends first, while a missing, extra or doubled
        // line still fails.
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(texts, expected);
    }

    void timestampsRefused_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown") << QStringList{"--timestamps", "since"}
                                 << "bad --timestamps \"since\": expected absolute, relative or "
                                    "delta";
        QTest::newRow("jsonl") << QStringList{"--format", "jsonl", "--timestamps", "delta"}
                               << "--timestamps delta is for the text output; --format jsonl "
                                  "keeps the absolute time";
    }
    void timestampsRefused() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        // The exit status 2 stands for refused options, as against 1 for an expectation that
        // failed.
        const RunResult r =
            RunKxpz(QStringList{"--port", "/dev/null"} + arguments + QStringList{"Read"});
        QCOMPARE(r.exitCode, 2);
        // The line break belongs to what is compared, so the error must be the whole first line;
        // more text may follow it.
        QVERIFY2(r.err.startsWith("kxpz-run: " + error.toUtf8() + '\n'), r.err.constData());
    }

    // Steps are completed as well as options: before a quote with the quote, so that a step
    // with blanks is one argument; within an open quote up to a whole step.
    void completion_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("offered");
        // The offer ends in a blank with its quote still open, because the step is not complete
        // without what it expects.
        QTest::newRow("expect") << "kxpz-run --port p exp" << QStringList{"'expect "};
        QTest::newRow("listen") << "kxpz-run --port p li" << QStringList{"'listen "};
        // A command without blanks or a parameter needs no quote.
        QTest::newRow("a command") << "kxpz-run --port p Res" << QStringList{"Reset"};
        QTest::newRow("with its colon")
            << "kxpz-run --port p Read 'expect A' Wri" << QStringList{"'Write: ", "'Write Wait: "};
        // The quote is typed already, so the offer leaves it out and gives the whole step from its
        // first word, not just the part after the blank.
        QTest::newRow("within the quote")
            << "kxpz-run --port p 'expect N" << QStringList{"expect NAK-overflow"};
        QTest::newRow("a blank within the quote")
            << "kxpz-run --port p 'Read W" << QStringList{"Read Wait"};
        QTest::newRow("an option") << "kxpz-run --port p --qu" << QStringList{"--quiet"};
        // The line ends in a blank, so the word to complete is empty and all the values are
        // offered.
        QTest::newRow("timestamps")
            << "kxpz-run --timestamps " << QStringList{"absolute", "relative", "delta"};
        // Only the suggested times that begin with the typed 2 are left.
        QTest::newRow("answer time") << "kxpz-run --answer-time 2" << QStringList{"250ms", "2s"};
        QTest::newRow("reconnect") << "kxpz-run --port p --rec" << QStringList{"--reconnect"};
        QTest::newRow("reconnect time")
            << "kxpz-run --reconnect " << QStringList{"5s", "1m", "10m"};
        QTest::newRow("progress options") << "kxpz-run --port p --pro" << QStringList{"--progress"};
        QTest::newRow("progress") << "kxpz-run --progress 1" << QStringList{"1m", "10m", "1h"};
        QTest::newRow("log parts")
            << "kxpz-run --port p --log-" << QStringList{"--log-max", "--log-keep"};
        QTest::newRow("log size") << "kxpz-run --log-max 1" << QStringList{"10M", "1G"};
    }
    void completion() {
        QFETCH(QString, line);
        QFETCH(QStringList, offered);
        // The order of the offers counts here, unlike in the test of the whole command list below.
        QCOMPARE(Completion(line), offered);
    }

    // Every command of the command list is offered, as a step names it.
    void completionHasEveryCommand() {
        QStringList expected;
        for (const QByteArray &row : Catalogue::Rows()) {
            // Rows that begin with a dash are passed over and are not expected among the offers.
            if (row.startsWith('-'))
                continue;
            const QString name = QString::fromLatin1(Catalogue::CommandName(row));
            const Catalogue::Command *command = Catalogue::Find(name.toLatin1());
            QVERIFY2(command, row.constData());
            // There are three forms. A command with a parameter gets an open quote, its name, a
            // colon and a blank, as in 'Write: with the parameter still to come. One without a
            // parameter but with a blank in its name is quoted on both sides, and a single word
            // such as Reset stays bare.
            expected << (command->parameter != Catalogue::Parameter::None ? "'" + name + ": "
                         : name.contains(u' ')                            ? "'" + name + "'"
                                                                          : name);
        }
        // These three steps are not taken from the command list, so they are added by hand; a new
        // step of this kind that the completion offers has to be added here as well.
        expected << "'expect "
                 << "'listen "
                 << "'pause ";
        // With nothing typed after the last blank, every step is offered. The comparison is exact,
        // so an option among the offers would fail it.
        QStringList offered = Completion("kxpz-run --port p ");
        offered.sort();
        expected.sort();
        QCOMPARE(offered, expected);
    }

    // --list-ports --format jsonl: one object a port, its identity as --port takes it.
    void portListJsonl() {
        PortListing usb;
        usb.device = "/dev/ttyUSB0";
        usb.description = "FT232R USB UART";
        usb.manufacturer = "FTDI";
        usb.serialNumber = "A10K3Z";
        usb.hasUsbIds = true;
        usb.vendorId = 0x0403;
        usb.productId = 0x6001;
        usb.byId = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0"};
        PortListing plain;
        plain.device = "/dev/ttyS0";
        // The plain port goes in first and comes out first: the order given is kept. Its unknown
        // values are written as empty texts and an empty list, so both objects have the same keys.
        // The USB numbers are written as four hex digits, 0x0403 as 0403, and the identity joins
        // them with the serial number.
        QCOMPARE(PortListJsonl({plain, usb}),
                 QByteArray(R"({"description":"","device":"/dev/ttyS0","event":"port",)"
                            R"("identity":"","manufacturer":"","productId":"","serialNumber":"",)"
                            R"("stableNames":[],"vendorId":""})"
                            "\n"
                            R"({"description":"FT232R USB UART","device":"/dev/ttyUSB0",)"
                            R"("event":"port","identity":"usb:0403:6001:A10K3Z",)"
                            R"("manufacturer":"FTDI","productId":"6001","serialNumber":"A10K3Z",)"
                            R"("stableNames":["/dev/serial/by-id/)"
                            R"(usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0"],"vendorId":"0403"})"
                            "\n"));
        // No ports give no bytes at all, not even a line break.
        QCOMPARE(PortListJsonl({}), QByteArray());
    }

    // The program lists the same ports in both forms; a bad --format is refused.
    void listPortsAsJsonl() {
        // Which ports exist depends on the machine, so the two forms are compared with each other
        // and not with a fixed list.
        const RunResult text = RunKxpz({"--list-ports"});
        QCOMPARE(text.exitCode, 0);
        QStringList devices;
        // A device stands at the start of its line; indented lines and the message for an empty
        // list are not devices.
        for (const QByteArray &line : text.lines())
            if (!line.startsWith(' ') && line != "No serial ports found.")
                devices << QString::fromUtf8(line);
        const RunResult r = RunKxpz({"--list-ports", "--format", "jsonl"});
        QCOMPARE(r.exitCode, 0);
        QStringList listed;
        for (const QByteArray &line : r.lines()) {
            QJsonParseError error{};
            const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
            // Without this check a line that is not JSON would only show up as an object without
            // values.
            QCOMPARE(error.error, QJsonParseError::NoError);
            QCOMPARE(o.value("event").toString(), QStringLiteral("port"));
            QVERIFY(o.contains("identity"));
            listed << o.value("device").toString();
        }
        // The order must agree as well; on a machine without ports both lists are empty.
        QCOMPARE(listed, devices);
        const RunResult bad = RunKxpz({"--list-ports", "--format", "xml"});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.startsWith("kxpz-run: bad --format \"xml\": expected text or jsonl\n"),
                 bad.err.constData());
    }
};

// The test needs no display: this main makes a QCoreApplication, which is enough for processes and
// timers.
QTEST_GUILESS_MAIN(TestRunFlags)
#include "tst_runflags.moc"
