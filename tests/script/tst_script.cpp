// kxpz-run's step syntax and command line, without a line: what each form means, and the
// reason and line of every form that is refused.

#include "RunOptions.h"
#include "Script.h"

#include <QtTest>

#include <utility>

// Feeds strings to the step parser, the whole-script parser and the option parser, and compares
// the structures or error texts that come back. Qt Test pairs a slot with the one of the same name
// ending in _data: that one builds a table, and the plain slot runs once per row, fetching its
// columns by name. Accepted input is checked field by field, while refused input must produce an
// error containing the row's text. The slots share no members, so each can run alone or in any
// order.
class TestScript : public QObject {
    Q_OBJECT
private slots:
    // Each row streams its values in column order and with the declared types, which Qt Test
    // checks at run time. That is why the enum is cast to int here and fetched as int in steps().
    void steps_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("parameter");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::newRow("no parameter")
            << "Read" << int(Step::Send) << "Read" << QByteArray() << QByteArrayList();
        // Blanks at both ends are dropped, but the one inside the name is part of it.
        QTest::newRow("blanks around") << "  EEPROM Close\t" << int(Step::Send) << "EEPROM Close"
                                       << QByteArray() << QByteArrayList();
        QTest::newRow("parameter") << "EEPROM Open: 0000" << int(Step::Send) << "EEPROM Open"
                                   << QByteArray("0000") << QByteArrayList();
        // The quotes make one word of the value. Without them the same text splits at the blank
        // and is refused, as the unquoted row of refused_data() shows.
        QTest::newRow("quoted, blank and comma")
            << "EEPROM Write: \"10, FF\"" << int(Step::Send) << "EEPROM Write"
            << QByteArray("10, FF") << QByteArrayList();
        // Past the C++ escaping, the step holds a\"b between single quotes. All four characters
        // arrive, since neither the backslash nor the double quote is special there.
        QTest::newRow("single quotes keep backslashes")
            << "EEPROM Write: 'a\\\"b'" << int(Step::Send) << "EEPROM Write" << QByteArray("a\\\"b")
            << QByteArrayList();
        QTest::newRow("escapes in double quotes")
            << "Communication Check: \"say \\\"hi\\\" \\\\ \\n\"" << int(Step::Send)
            << "Communication Check" << QByteArray("say \"hi\" \\ \\n") << QByteArrayList();
        // Outside quotes a backslash makes the next character literal, so the blank joins 1 and 2
        // into one three-byte word instead of separating them.
        QTest::newRow("backslash outside quotes")
            << "Communication Check: 1\\ 2" << int(Step::Send) << "Communication Check"
            << QByteArray("1 2") << QByteArrayList();
        QTest::newRow("blanks kept inside quotes")
            << "Communication Check: \" 0123456789 \"" << int(Step::Send) << "Communication Check"
            << QByteArray(" 0123456789 ") << QByteArrayList();
        // An empty pair of quotes counts as a parameter that was given. A null and an empty
        // QByteArray compare equal, so the row does not tell one from the other.
        QTest::newRow("empty parameter")
            << "Communication Check: \"\"" << int(Step::Send) << "Communication Check"
            << QByteArray() << QByteArrayList();
        QTest::newRow("leading dash")
            << "Communication Check: -12" << int(Step::Send) << "Communication Check"
            << QByteArray("-12") << QByteArrayList();
        // A # opens a comment only at the start of a step, as otherSteps() checks; after the colon
        // it is data.
        QTest::newRow("hash inside a parameter")
            << "EEPROM Read: #1" << int(Step::Send) << "EEPROM Read" << QByteArray("#1")
            << QByteArrayList();
        // The parameter is encoded as Latin-1, so U+00E9 becomes the single byte E9 and not the
        // two bytes of UTF-8.
        QTest::newRow("Latin-1") << "EEPROM Open: p\u00e9" << int(Step::Send) << "EEPROM Open"
                                 << QByteArray("p\xe9") << QByteArrayList();
        // Data for Write goes to lines and leaves parameter empty. The quoted empty word keeps its
        // place as an empty line, so three words give three entries.
        QTest::newRow("write data")
            << "Write: \"First data\" \"\" -third" << int(Step::Send) << "Write" << QByteArray()
            << QByteArrayList{"First data", "", "-third"};
        // The colon alone is enough for a command that takes data lines: it means zero lines.
        // Leaving out the colon is an error, see refused_data().
        QTest::newRow("no write data")
            << "Write Wait:" << int(Step::Send) << "Write Wait" << QByteArray() << QByteArrayList();
    }
    void steps() {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(QByteArray, parameter);
        QFETCH(QByteArrayList, lines);
        Step step;
        // Starts as the opposite of the expected value, so the later check proves that ParseStep
        // cleared it.
        bool skip = true;
        QString reason;
        QVERIFY2(ParseStep(line, step, skip, reason), qPrintable(reason));
        QVERIFY(!skip);
        QCOMPARE(int(step.kind), kind);
        // A failed QVERIFY returns from the slot, so the next line never follows a null command.
        QVERIFY(step.command);
        QCOMPARE(QString::fromLatin1(step.command->name), name);
        QCOMPARE(step.parameter, parameter);
        QCOMPARE(step.lines, lines);
    }

    void otherSteps() {
        Step step;
        bool skip = false;
        QString reason;
        QVERIFY(ParseStep("expect A", step, skip, reason));
        QCOMPARE(int(step.kind), int(Step::Expect));
        QCOMPARE(step.outcome, QStringLiteral("A"));
        QVERIFY(!step.withData);

        // The step is reset before each parse, so that a value checked below comes from this call
        // and is not left over from the one before.
        step = {};
        QVERIFY(ParseStep("expect s: \"10,FF\"", step, skip, reason));
        QCOMPARE(step.outcome, QStringLiteral("s"));
        QVERIFY(step.withData);
        QCOMPARE(step.data, QByteArrayList{"10,FF"});

        // Ties the list to the parser: every outcome that Outcomes() returns must be accepted
        // after expect and stored unchanged.
        for (const QString &outcome : Outcomes()) {
            step = {};
            QVERIFY2(ParseStep("expect " + outcome, step, skip, reason), qPrintable(outcome));
            QCOMPARE(step.outcome, outcome);
        }

        // A time limit, alone or before the data lines.
        step = {};
        QVERIFY(ParseStep("expect A within 250ms", step, skip, reason));
        QCOMPARE(step.outcome, QStringLiteral("A"));
        QCOMPARE(step.limitMs, qint64(250));
        QVERIFY(!step.withData);
        step = {};
        // The limit stands between the outcome and the colon. 1.5s is a fraction of a unit and
        // gives 1500 ms.
        QVERIFY(ParseStep("expect A within 1.5s: \"First data\" x", step, skip, reason));
        QCOMPARE(step.outcome, QStringLiteral("A"));
        QCOMPARE(step.limitMs, qint64(1500));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(step.data, (QByteArrayList{"First data", "x"}));
        step = {};
        QVERIFY(ParseStep("expect no-response within 2s", step, skip, reason));
        QCOMPARE(step.outcome, QStringLiteral("no-response"));
        QCOMPARE(step.limitMs, qint64(2000));

        step = {};
        QVERIFY(ParseStep("listen 8h", step, skip, reason));
        QCOMPARE(step.durationMs, qint64(8 * 3600 * 1000));

        step = {};
        QVERIFY(ParseStep("listen 1.5s", step, skip, reason));
        QCOMPARE(int(step.kind), int(Step::Listen));
        QCOMPARE(step.durationMs, qint64(1500));
        // With only a time given, the frame count stays 0; with only a count, as in the next case,
        // the duration stays 0. Zero therefore means that this bound was not given.
        QCOMPARE(step.frames, 0);

        step = {};
        QVERIFY(ParseStep("listen 5 frames", step, skip, reason));
        QCOMPARE(step.frames, 5);
        QCOMPARE(step.durationMs, qint64(0));

        step = {};
        // Both bounds may be given together, and the singular "frame" is accepted. 2m is 2 * 60 *
        // 1000 = 120000 ms.
        QVERIFY(ParseStep("listen 1 frame 2m", step, skip, reason));
        QCOMPARE(step.frames, 1);
        QCOMPARE(step.durationMs, qint64(120000));

        // Hours and days too: a soak runs for a night.
        for (const auto &[text, ms] : {std::pair{"listen 8h", qint64(8) * 3600 * 1000},
                                       std::pair{"listen 1.5h", qint64(5400) * 1000},
                                       std::pair{"listen 7d", qint64(7) * 86400 * 1000}}) {
            step = {};
            QVERIFY2(ParseStep(text, step, skip, reason), qPrintable(reason));
            // 7d is 604800000 ms, exactly the longest time allowed, so the limit itself is still
            // accepted; refused_data() has the values just above it.
            QCOMPARE(step.durationMs, ms);
        }

        step = {};
        QVERIFY(ParseStep("pause 250ms", step, skip, reason));
        QCOMPARE(int(step.kind), int(Step::Pause));
        QCOMPARE(step.durationMs, qint64(250));

        for (const QString &line : {QString(), QStringLiteral("   "), QStringLiteral("# Read"),
                                    QStringLiteral("  # comment")}) {
            // Blank and comment lines parse successfully and set skip, which separates "nothing to
            // run" from an error.
            QVERIFY(ParseStep(line, step, skip, reason));
            QVERIFY(skip);
        }
    }

    // The reason column holds only a fragment of the message, because refused() searches for it
    // with contains().
    void refused_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unknown command") << "Raed"
                                         << "unknown command \"Raed\"";
        QTest::newRow("wrong case") << "read"
                                    << "unknown command \"read\" (names are case-sensitive: "
                                       "\"Read\")";
        // The whole text before any colon is taken as the name, parentheses included.
        QTest::newRow("hint in parentheses is no name")
            << "Write (first/second/third)"
            << "unknown command \"Write (first/second/third)\"";
        QTest::newRow("keyword case") << "Expect A"
                                      << "(steps are lowercase: \"expect\")";
        QTest::newRow("parameter to a command without") << "Read: 1"
                                                        << "\"Read\" takes no parameter";
        QTest::newRow("parameter missing")
            << "EEPROM Open"
            << "\"EEPROM Open\" takes one parameter: EEPROM Open: VALUE";
        // The blank splits the value into "10," and "FF", hence two words.
        QTest::newRow("parameter with blanks unquoted") << "EEPROM Write: 10, FF"
                                                        << "2 words were given";
        QTest::newRow("write data without colon")
            << "Write"
            << "\"Write\" takes its data lines: Write: LINE...";
        QTest::newRow("outside Latin-1")
            << "Communication Check: 12\u20ac4"
            << "Character \"\u20ac\" (U+20AC) cannot be sent: it has no single-byte code";
        QTest::newRow("outside Latin-1 in data")
            << "Write: ok \u65e5"
            << "Character \"\u65e5\" (U+65E5) cannot be sent: it has no single-byte code";
        QTest::newRow("unclosed double quote") << "EEPROM Read: \"10"
                                               << "a quote \" is not closed";
        QTest::newRow("unclosed single quote") << "EEPROM Read: '10"
                                               << "a quote ' is not closed";
        QTest::newRow("lone backslash") << "EEPROM Read: 10\\"
                                        << "a backslash ends the line";
        QTest::newRow("unknown outcome") << "expect NAK"
                                         << "expect takes one of A B C D W s ACK";
        // ACK is a valid outcome by itself; the colon with data is what gets it refused.
        QTest::newRow("data on a control outcome")
            << "expect ACK: x"
            << "only a data frame (A B C D W s) carries data";
        QTest::newRow("duration without unit") << "pause 500"
                                               << "\"500\" is not a duration";
        QTest::newRow("pause without time") << "pause"
                                            << "pause takes one time";
        QTest::newRow("listen zero frames") << "listen 0 frames"
                                            << "listen takes a time";
        QTest::newRow("listen words") << "listen until 3"
                                      << "listen takes a time";
        QTest::newRow("limit without time") << "expect A within"
                                            << "within takes a time";
        QTest::newRow("limit without unit") << "expect A within 250"
                                            << "\"250\" is not a duration";
        QTest::newRow("limit of zero") << "expect ACK within 0s"
                                       << "a time limit of 0s is no limit";
        // 7 days are 10080 minutes, so 20000m is well past the limit.
        QTest::newRow("too long") << "pause 20000m"
                                  << "longer than the limit of 7 days";
        QTest::newRow("a day too long") << "listen 8d"
                                        << "longer than the limit of 7 days";
        // 7 * 24 = 168, so this is one hour too long.
        QTest::newRow("hours past the limit") << "listen 169h"
                                              << "longer than the limit of 7 days";
    }
    void refused() {
        QFETCH(QString, line);
        QFETCH(QString, reason);
        Step step;
        bool skip = false;
        QString why;
        QVERIFY(!ParseStep(line, step, skip, why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    void scriptIsCheckedWhole() {
        const Script ok = ParseScript({"# test", "Read", "", "expect A", "expect A", "pause 1s"},
                                      Step::Origin::Line);
        QVERIFY2(ok.error.isEmpty(), qPrintable(ok.error));
        // Six lines give four steps, since the comment and the blank line are skipped. Numbers
        // still count the skipped lines: Read is 2 and pause is 6, so a message points at the line
        // as written.
        QCOMPARE(ok.steps.size(), 4);
        QCOMPARE(ok.steps.at(0).number, 2);
        QCOMPARE(ok.steps.at(3).number, 6);
        // Each step says where it was written, in the words of its lines and JSON objects.
        QCOMPARE(ok.steps.at(0).Where(), QStringLiteral("line 2"));
        QCOMPARE(ok.steps.at(3).OriginWord(), QStringLiteral("line"));
        const Script given = ParseScript({"Read", "expect A"}, Step::Origin::Argument);
        QCOMPARE(given.steps.at(1).Where(), QStringLiteral("argument 2"));
        QCOMPARE(given.steps.at(1).OriginWord(), QStringLiteral("argument"));

        const Script bad = ParseScript({"Read", "expect A", "Raed", "Read"}, Step::Origin::Line);
        QCOMPARE(bad.errorAt, 3);
        QVERIFY(bad.error.contains("unknown command"));
        // The good steps before the error are not handed back either, so a script with a mistake
        // yields nothing to run.
        QVERIFY(bad.steps.isEmpty());

        // A pause between the command and its expect breaks the link. A blank line does not, as
        // the first script shows.
        const Script lonely = ParseScript({"Read", "pause 1s", "expect A"}, Step::Origin::Line);
        QCOMPARE(lonely.errorAt, 3);
        QCOMPARE(lonely.error, QStringLiteral("expect must follow a command (or another expect)"));

        // An empty text is skipped when it comes from a line but is an error as an argument, so
        // the origin decides.
        const Script empty = ParseScript({"Read", ""}, Step::Origin::Argument);
        QCOMPARE(empty.errorAt, 2);
        QCOMPARE(empty.error, QStringLiteral("an empty step"));

        // A line feed inside one argument does not split it into two steps; the argument is
        // refused whole.
        const Script twoLines = ParseScript({"Read\nexpect A"}, Step::Origin::Argument);
        QCOMPARE(twoLines.errorAt, 1);
        QVERIFY(twoLines.error.startsWith("a step is one line"));
    }

    // Rows leave out the program name, which options() puts in front.
    void options_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("no port") << QStringList{"Read"} << "--port DEVICE is missing";
        QTest::newRow("empty port")
            << QStringList{"--port", "", "Read"} << "empty value after '--port'";
        QTest::newRow("no steps") << QStringList{"--port", "p"} << "no steps";
        QTest::newRow("both") << QStringList{"--port", "p", "--script", "f", "Read"}
                              << "either as arguments or with --script";
        QTest::newRow("baud") << QStringList{"--port", "p", "--settings", "38400,e,7,1", "Read"}
                              << "bad --settings \"38400,e,7,1\"";
        // The parity letter must be lower case: E is refused here, while optionDefaults() passes
        // n.
        QTest::newRow("parity") << QStringList{"--port", "p", "--settings", "9600,E,7,1", "Read"}
                                << "bad --settings";
        QTest::newRow("fields") << QStringList{"--port", "p", "--settings", "9600,e,7", "Read"}
                                << "bad --settings";
        QTest::newRow("bcc") << QStringList{"--port", "p", "--bcc", "3", "Read"}
                             << "bad --bcc \"3\": expected 1 or 2";
        QTest::newRow("format") << QStringList{"--port", "p", "--format", "xml", "Read"}
                                << "bad --format \"xml\"";
        // What is refused is the repeated value, not the repeated option: the next row also gives
        // --port twice and fails only on the form of its second value.
        QTest::newRow("the same port twice") << QStringList{"--port", "p", "--port", "p", "Read"}
                                             << "'--port p' is given more than once";
        QTest::newRow("a malformed port of several")
            << QStringList{"--port", "p", "--port", "usb:0403", "Read"}
            << "bad port identity \"usb:0403\"";
        QTest::newRow("units and port") << QStringList{"--port", "p", "--units", "f", "Read"}
                                        << "either with --port or with --units, not both";
        QTest::newRow("units twice") << QStringList{"--units", "f", "--units", "g", "Read"}
                                     << "'--units' is given more than once";
        QTest::newRow("units empty")
            << QStringList{"--units", "", "Read"} << "empty value after '--units'";
        QTest::newRow("unknown") << QStringList{"--port", "p", "--frobnicate", "Read"}
                                 << "unknown option '--frobnicate'";
        // Here --port is the last word and has nothing after it, which is reported differently
        // from the empty value above.
        QTest::newRow("value missing")
            << QStringList{"Read", "--port"} << "missing value after '--port'";
    }
    void options() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const RunOptions o = ParseRunOptions(QStringList{"kxpz-run"} + arguments);
        // No row has an empty text, so a command line that is accepted, with an empty error, fails
        // this check.
        QVERIFY2(o.error.contains(error), qPrintable(o.error));
    }

    void optionDefaults() {
        const RunOptions o = ParseRunOptions({"kxpz-run", "--port", "/dev/x", "Read", "expect A"});
        QVERIFY2(o.error.isEmpty(), qPrintable(o.error));
        QCOMPARE(o.port, QStringLiteral("/dev/x"));
        QCOMPARE(o.steps, (QStringList{"Read", "expect A"}));
        // Without --settings the line is 9600 baud, even parity, 7 data bits and 1 stop bit.
        QCOMPARE(o.line.baud, 9600);
        QCOMPARE(o.line.parity, QSerialPort::EvenParity);
        QCOMPARE(o.line.dataBits, QSerialPort::Data7);
        QCOMPARE(o.line.stopBits, QSerialPort::OneStop);
        QCOMPARE(o.bcc, 1);
        QVERIFY(!o.jsonl && !o.ascii);

        // Mixes both ways of giving a value, --name=value and --name value. The single dash after
        // --script is taken as its value, not as an option.
        const RunOptions s = ParseRunOptions(
            {"kxpz-run", "--port=/dev/y", "--settings", "19200,n,8,2", "--bcc=2", "--script", "-"});
        QVERIFY2(s.error.isEmpty(), qPrintable(s.error));
        QCOMPARE(s.line.baud, 19200);
        QCOMPARE(s.line.parity, QSerialPort::NoParity);
        QCOMPARE(s.line.dataBits, QSerialPort::Data8);
        QCOMPARE(s.line.stopBits, QSerialPort::TwoStop);
        QCOMPARE(s.bcc, 2);
        QCOMPARE(s.script, QStringLiteral("-"));

        // After --, a step may begin with a dash.
        const RunOptions d = ParseRunOptions({"kxpz-run", "--port", "p", "--", "Read"});
        // The -- itself is consumed and does not become a step.
        QCOMPARE(d.steps, QStringList{"Read"});
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. The moc output is included
// last because Q_OBJECT is used in a source file and the generated code needs the complete class
// above it.
QTEST_GUILESS_MAIN(TestScript)
#include "tst_script.moc"
