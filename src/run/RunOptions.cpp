#include "RunOptions.h"

#include "CommandLine.h"
#include "NetTarget.h"
#include "PortIdentity.h"
#include "Script.h"
#include "SettingsString.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("The unit's serial port: a device path such as "
                                           "/dev/ttyUSB0 (see --list-ports), a USB adapter by "
                                           "identity, usb:serial=SERIAL or usb:VID:PID[:SERIAL], "
                                           "or a unit behind a serial device server, "
                                           "tcp://HOST:PORT or rfc2217://HOST:PORT (see Network "
                                           "ports below). Give it again for each further unit "
                                           "(see Many units below)."),
                            QStringLiteral("DEVICE")};
    QCommandLineOption tap{QStringLiteral("tap"),
                           QStringLiteral("Tap the line between a controller and the unit: the "
                                          "controller's port (DEVICE or URL); --port is the "
                                          "unit's. Every byte is forwarded both ways, decoded "
                                          "and judged (see Tap below)."),
                           QStringLiteral("DEVICE")};
    QCommandLineOption listenController{
        QStringLiteral("listen-controller"),
        QStringLiteral("Passive tap: the port that hears what the controller sends (one leg of "
                       "a Y-cable); needs --listen-unit, sends nothing."),
        QStringLiteral("DEVICE")};
    QCommandLineOption listenUnit{QStringLiteral("listen-unit"),
                                  QStringLiteral("Passive tap: the port that hears what the unit "
                                                 "sends; needs --listen-controller."),
                                  QStringLiteral("DEVICE")};
    QCommandLineOption units{QStringLiteral("units"),
                             QStringLiteral("Run the steps against every unit in FILE at once, "
                                            "one line each: PORT [settings=SETTINGS] "
                                            "[id=LABEL] (see Many units below)."),
                             QStringLiteral("FILE")};
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Line settings baud,parity,data bits,stop bits: "
                                               "baud 1200 2400 4800 9600 19200, parity e o n, "
                                               "data bits 7 8, stop bits 1 2. Default 9600,e,7,1."),
                                QStringLiteral("SETTINGS")};
    QCommandLineOption bcc{QStringLiteral("bcc"),
                           QStringLiteral("Block check: 1 one byte (default), 2 two hex digits "
                                          "and CR."),
                           QStringLiteral("1|2")};
    QCommandLineOption script{QStringLiteral("script"),
                              QStringLiteral("Read the steps from FILE, one per line; - reads "
                                             "standard input. At most 16 MiB, a line at most "
                                             "1 MiB."),
                              QStringLiteral("FILE")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Output: text (default, one time-stamped line per "
                                             "event) or jsonl (one JSON object per event)."),
                              QStringLiteral("text|jsonl")};
    QCommandLineOption ascii{QStringLiteral("ascii"),
                             QStringLiteral("Show traffic in the ASCII view instead of hex.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Append every event line to FILE as it happens, "
                                          "whole lines only. A log that takes no first line is "
                                          "status 2, before anything is sent."),
                           QStringLiteral("FILE")};
    QCommandLineOption junit{QStringLiteral("junit"),
                             QStringLiteral("Write a JUnit XML report to FILE when the run ends: "
                                            "one test case per step (see Reports below)."),
                             QStringLiteral("FILE")};
    QCommandLineOption unitId{QStringLiteral("unit-id"),
                              QStringLiteral("Name the unit LABEL on every line, event and "
                                             "report (letters, digits and . _ - : @ +; at most "
                                             "64). Default: the port."),
                              QStringLiteral("LABEL")};
    // Between a run over many units and its children: the label of a unit named by its port
    // (which --unit-id does not take), so that the child labels its own lines and log lines.
    QCommandLineOption unitLabel{QStringLiteral("unit-label"), QStringLiteral("(internal)"),
                                 QStringLiteral("LABEL")};
    QCommandLineOption repeat{QStringLiteral("repeat"),
                              QStringLiteral("Run the steps N times (rounds)."),
                              QStringLiteral("N")};
    QCommandLineOption duration{QStringLiteral("duration"),
                                QStringLiteral("Run the steps again and again for TIME (as in "
                                               "30m or 8h); no round starts after it."),
                                QStringLiteral("TIME")};
    QCommandLineOption untilFailure{QStringLiteral("until-failure"),
                                    QStringLiteral("Run rounds until one fails (within --repeat "
                                                   "or --duration if given).")};
    QCommandLineOption stopOnFail{QStringLiteral("stop-on-fail"),
                                  QStringLiteral("End the run at the first failed step; the "
                                                 "steps after it are reported as not run.")};
    QCommandLineOption listPorts{QStringLiteral("list-ports"),
                                 QStringLiteral("List the serial ports that the system reports "
                                                "and exit.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this text and exit.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};

    Parser() {
        parser.setApplicationDescription(
            QStringLiteral("Runs the exchange with a Lumoro KX/PZ unit without a window: the same "
                           "frames, NAK resends and data-frame answers as kxpz-demo."));
        unitLabel.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOptions({port,     tap,          listenController, listenUnit, units,
                           settings, bcc,          script,           format,     ascii,
                           log,      junit,        unitId,           unitLabel,  repeat,
                           duration, untilFailure, stopOnFail,       listPorts,  help,
                           version});
        parser.addPositionalArgument(QStringLiteral("STEP"),
                                     QStringLiteral("One step per argument (see Steps below)."),
                                     QStringLiteral("[STEP]..."));
    }
};

} // namespace

bool ParseLinkSettings(const QString &text, RunOptions &o) {
    CommSetType line;
    if (!modFunction::MenuSettings(text.toLatin1(), line))
        return false;
    o.baudRate = line.BaudRate;
    o.parity = line.Parity;
    o.dataBits = line.DataBits;
    o.stopBits = line.StopBits;
    return true;
}

namespace {

// --junit, --unit-id and the loop options; returns the usage error, or empty.
QString parseReportOptions(const Parser &p, RunOptions &o) {
    o.junit = p.parser.value(p.junit);
    o.unitId = p.parser.value(p.unitId);
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9._:@+][A-Za-z0-9._:@+-]{0,63}$"));
    if (p.parser.isSet(p.unitId) && !label.match(o.unitId).hasMatch())
        return QStringLiteral("bad --unit-id \"%1\": expected 1 to 64 letters, digits and . _ "
                              "- : @ +, not beginning with -")
            .arg(o.unitId);
    if (p.parser.isSet(p.unitLabel) && o.unitId.isEmpty())
        o.unitId = p.parser.value(p.unitLabel);
    if (p.parser.isSet(p.repeat)) {
        bool ok = false;
        o.repeat = p.parser.value(p.repeat).toInt(&ok);
        if (!ok || o.repeat < 1)
            return QStringLiteral("bad --repeat \"%1\": expected a number of rounds from 1")
                .arg(p.parser.value(p.repeat));
    }
    if (p.parser.isSet(p.duration)) {
        QString reason;
        if (!ParseDuration(p.parser.value(p.duration), o.durationMs, reason))
            return QStringLiteral("bad --duration: %1").arg(reason);
        if (o.durationMs < 1)
            return QStringLiteral("bad --duration \"%1\": expected a time of at least 1ms")
                .arg(p.parser.value(p.duration));
    }
    if (o.repeat > 0 && o.durationMs > 0)
        return QStringLiteral("give either --repeat or --duration, not both");
    o.untilFailure = p.parser.isSet(p.untilFailure);
    o.stopOnFail = p.parser.isSet(p.stopOnFail);
    return {};
}

} // namespace

RunOptions ParseRunOptions(const QStringList &arguments) {
    RunOptions o;
    Parser p;
    CommandLineRules rules;
    rules.positional = true;     // the steps
    rules.repeatable = {p.port}; // one unit each
    o.error = ParseCommandLine(p.parser, arguments.mid(1), rules);
    if (!o.error.isEmpty())
        return o;
    o.help = p.parser.isSet(p.help);
    o.version = p.parser.isSet(p.version);
    o.listPorts = p.parser.isSet(p.listPorts);
    if (o.help || o.version || o.listPorts)
        return o;
    o.ports = p.parser.values(p.port);
    o.port = o.ports.value(0);
    o.units = p.parser.value(p.units);
    o.script = p.parser.value(p.script);
    o.steps = p.parser.positionalArguments();
    o.ascii = p.parser.isSet(p.ascii);
    o.log = p.parser.value(p.log);
    o.tap = p.parser.value(p.tap);
    o.listenController = p.parser.value(p.listenController);
    o.listenUnit = p.parser.value(p.listenUnit);
    const bool passive = p.parser.isSet(p.listenController) || p.parser.isSet(p.listenUnit);
    if (passive || o.Tapping()) {
        // The tap watches one line between one controller and one unit.
        QStringList devices;
        if (passive) {
            if (p.parser.isSet(p.port) || p.parser.isSet(p.tap) || p.parser.isSet(p.units)) {
                o.error = QStringLiteral("--listen-controller and --listen-unit only listen: "
                                         "they take no --port, --units or --tap");
                return o;
            }
            if (o.listenController.isEmpty() || o.listenUnit.isEmpty()) {
                o.error = QStringLiteral("the passive tap needs both --listen-controller "
                                         "DEVICE and --listen-unit DEVICE");
                return o;
            }
            devices << o.listenController << o.listenUnit;
        } else {
            if (o.ports.isEmpty()) {
                o.error = QStringLiteral("--port DEVICE is missing");
                return o;
            }
            if (o.ports.size() > 1 || p.parser.isSet(p.units)) {
                o.error = QStringLiteral("--tap watches one unit: one --port, no --units");
                return o;
            }
            devices << o.tap << o.port;
        }
        for (const QCommandLineOption *scripted :
             {&p.junit, &p.repeat, &p.duration, &p.untilFailure, &p.stopOnFail}) {
            if (p.parser.isSet(*scripted)) {
                o.error = QStringLiteral("--%1 is for a run of commands; the tap takes none")
                              .arg(scripted->names().last());
                return o;
            }
        }
        // A malformed URL or identity is a usage error, found here before anything is opened.
        for (const QString &device : devices) {
            NetTarget target;
            PortIdentity identity;
            if ((IsNetworkDevice(device) && !ParseNetTarget(device, target, o.error)) ||
                (IsPortIdentity(device) && !ParsePortIdentity(device, identity, o.error)))
                return o;
        }
    }
    if (!o.Tapping()) {
        if (p.parser.isSet(p.units) && !o.ports.isEmpty()) {
            o.error = QStringLiteral("give the units either with --port or with --units, not both");
            return o;
        }
        // A malformed URL or identity is a usage error, found here before anything is opened.
        for (const QString &port : o.ports) {
            if (o.ports.count(port) > 1) {
                o.error = QStringLiteral("'--port %1' is given more than once").arg(port);
                return o;
            }
            NetTarget target;
            PortIdentity identity;
            if ((IsNetworkDevice(port) && !ParseNetTarget(port, target, o.error)) ||
                (IsPortIdentity(port) && !ParsePortIdentity(port, identity, o.error)))
                return o;
        }
        if (o.ports.isEmpty() && o.units.isEmpty()) {
            o.error = QStringLiteral("--port DEVICE is missing");
            return o;
        }
    }
    if (p.parser.isSet(p.settings)) {
        o.settings = p.parser.value(p.settings);
        if (!ParseLinkSettings(o.settings, o)) {
            o.error = QStringLiteral("bad --settings \"%1\": expected baud,parity,data bits,stop "
                                     "bits with baud 1200 2400 4800 9600 19200, parity e o n, "
                                     "data bits 7 8, stop bits 1 2, as in 9600,e,7,1")
                          .arg(o.settings);
            return o;
        }
    }
    if (p.parser.isSet(p.bcc)) {
        const QString value = p.parser.value(p.bcc);
        if (value != u'1' && value != u'2') {
            o.error = QStringLiteral("bad --bcc \"%1\": expected 1 or 2").arg(value);
            return o;
        }
        o.bcc = value.toInt();
    }
    if (p.parser.isSet(p.format)) {
        const QString value = p.parser.value(p.format);
        if (value != QLatin1String("text") && value != QLatin1String("jsonl")) {
            o.error = QStringLiteral("bad --format \"%1\": expected text or jsonl").arg(value);
            return o;
        }
        o.jsonl = value == QLatin1String("jsonl");
    }
    if (o.jsonl && o.ascii) {
        o.error = QStringLiteral("--ascii is a view of the text output; --format jsonl gives "
                                 "the bytes in hex");
        return o;
    }
    if (!o.script.isEmpty() && !o.steps.isEmpty()) {
        o.error = QStringLiteral("give the steps either as arguments or with --script, not both "
                                 "(the first step argument is \"%1\")")
                      .arg(o.steps.first());
        return o;
    }
    // A tap without steps runs until it is interrupted.
    if (o.script.isEmpty() && o.steps.isEmpty() && !o.Tapping()) {
        o.error = QStringLiteral("no steps: give them as arguments or with --script FILE");
        return o;
    }
    o.error = parseReportOptions(p, o);
    return o;
}

QString UnitName(const RunOptions &options) {
    return options.unitId.isEmpty() ? options.port : options.unitId;
}

QString RunHelp() {
    Parser p;
    // The parser's own usage line names the program as it was started; this one is fixed.
    QString text = p.parser.helpText();
    text = QStringLiteral("Usage: kxpz-run --port DEVICE|URL [OPTION]... STEP...\n"
                          "       kxpz-run --port DEVICE|URL [OPTION]... --script FILE\n"
                          "       kxpz-run --tap DEVICE|URL --port DEVICE|URL [OPTION]... "
                          "[STEP]...\n"
                          "       kxpz-run --listen-controller DEVICE|URL --listen-unit "
                          "DEVICE|URL [OPTION]... [STEP]...\n"
                          "       kxpz-run --port DEVICE|URL --port DEVICE|URL... [OPTION]... "
                          "STEP...\n"
                          "       kxpz-run --units FILE [OPTION]... STEP...\n"
                          "       kxpz-run --list-ports | --version | --help\n") +
           text.mid(text.indexOf(u'\n') + 1);
    text += QStringLiteral(R"(
Steps (one per argument, or one per line of a --script file; # starts a comment line):
  Read                        a command, named as the command list shows it
  EEPROM Open: 0000           a command and its parameter, after a colon
  EEPROM Write: "10, FF"      quote a parameter with blanks or commas
  Communication Check: ""     an empty parameter
  Write: "First data" "Second data" "Third data"
                              write data: one word per line; a word may begin with -
  expect A                    the command before got a data frame "A"; also B C D W s,
                              ACK, CAN, DLE, NAK-overflow, no-response; a code is met
                              only by a whole frame whose block check is right
  expect A: "First data" "Second data" "Third data"
                              ... and it carried these data lines
  expect A within 250ms       ... and the command took at most 250 ms (before any colon)
  listen 30s                  stay on the line for a time, answering data frames
  listen 5 frames [60s]       ... until 5 data frames are answered (at most 60 s)
  pause 500ms                 wait; times take ms, s, m, h or d (at most 7 days)
Words after the colon split as in a shell: '...' is literal, "..." allows \" and \\.
On the command line put each step in single quotes, so the shell hands it over whole.

Examples:
  kxpz-run --port /dev/ttyUSB0 Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --bcc 2 'EEPROM Open: 0000' 'expect ACK' \
      'EEPROM Read: 10' 'expect s: "10,00"'
  kxpz-run --port /dev/ttyUSB0 --log soak.log 'listen 8h'
  kxpz-run --port /dev/ttyUSB0 --script - <<'EOF'
  # production test: read, write three lines, read them back
  Read
  expect A
  Write: "First data" "Second data" "Third data"
  expect C
  Read
  expect A: "First data" "Second data" "Third data"
  EOF

Time limits: a command's time runs from its first frame handed to the port to its answer
taken (the line quiet for 80 ms after the answer), NAK resends included; a limit that is
missed names the time measured. Every command's time is in its jsonl outcome ("ms") and in
its --junit case.

Reports (--junit FILE, written when the run ends, also after SIGINT, SIGTERM and SIGHUP):
one <testsuite> per unit (--unit-id, else the port), one <testcase> per step named by its
number and text, classname kxpz.UNIT; a failed expectation or listen is a <failure>, a failed
command, a lost port or a signal an <error>, a step not run <skipped/>; each step's lines in
<system-out>. Loops (--repeat, --duration, --until-failure) end with one "Steps :" line per
step (passes, failures, first failed round) and a "Loop :" line; their report has one case per
step.
  kxpz-run --port /dev/ttyUSB0 --unit-id rig-1 --junit report.xml Read 'expect A within 250ms'
  kxpz-run --port /dev/ttyUSB0 --duration 8h --until-failure --junit soak.xml Read 'expect A'

Network ports (--port URL; HOST a name, an IPv4 address or an IPv6 address in brackets):
  tcp://HOST:PORT      raw TCP, the line's bytes and nothing else; the line runs at the
                       server's settings: in this mode --settings is not sent anywhere
  rfc2217://HOST:PORT  Telnet with the COM port option (RFC 2217); --settings is sent to
                       the server on open, and the server's answers confirm it
  kxpz-run --port tcp://192.0.2.7:4001 Read 'expect A'
  kxpz-run --port rfc2217://[2001:db8::7]:2217 --settings 19200,e,7,1 Read 'expect A'
A malformed URL is a usage error (status 2); a server that refuses the connection or goes
away is status 3, with HOST:PORT named.

Tap (--tap CONTROLLER --port UNIT): wire the controller to one port and the unit to the
other; kxpz-run forwards every byte both ways at once, unchanged, and shows the traffic
(SD: what the controller sent, RD: what the unit sent), each frame decoded (code, data
lines, block check) and each exchange judged: a command answered within 1000 ms, a NAK
answered by the same frame again (at most 3 sends in all), a data frame of the unit
answered ACK, NAK or DLE within 1000 ms and how long that took. A wrong block check in
either direction, a command without answer, a missing, late or wrong answer to a data
frame, a NAK without resend or a fourth send is a violation: exit status 1. Both ports
take --settings; --bcc is the block check the two use. Only listen and pause steps;
without steps the tap runs until it is interrupted.
  kxpz-run --tap /dev/ttyUSB0 --port /dev/ttyUSB1 'listen 10m'
The passive form reads a Y-cable that brings each direction to a port of its own and
sends nothing: --listen-controller the port that hears the controller's TX,
--listen-unit the one that hears the unit's TX.
  kxpz-run --listen-controller /dev/ttyUSB0 --listen-unit /dev/ttyUSB1 'listen 1h'

Ports by identity (what --list-ports shows as "identity"; IDs in hex):
  usb:serial=SERIAL          the adapter with this serial number
  usb:VID:PID[:SERIAL]       the adapter with these vendor and product IDs (and serial)
  as in --port usb:serial=A10K3Z or --port usb:0403:6001:A10K3Z
The port is looked up when it opens; none or several matching is status 3, naming what
was asked and every port there is with its identity.

Many units (--port given several times, or --units FILE): the same steps run against
every unit at once, each unit in a kxpz-run of its own, so one unit's fault, hang or lost
port touches no other. Every line and jsonl event is labelled with the unit ([LABEL]
after the time stamp; "unit" in jsonl): its id, else its port. The run ends with one
"Unit :" line per unit and a "Units :" line; its status is the worst of the units' (3 over
1 over 0; 4, the log is incomplete, over 0 only). SIGINT, SIGTERM and SIGHUP reach every
unit, also while the units start, and each writes its summary. --junit FILE writes one
report with a <testsuite> per unit. --log FILE is one log for the run: its own Start line,
then every unit's lines, whole and labelled as on standard output; a log that takes no
first line is status 2 before any unit starts. --unit-id names one unit: with several,
give each its id= in a units file. A units file holds one unit a line: its port, then
optionally settings=SETTINGS (else --settings) and id=LABEL (as --unit-id takes it); #
starts a comment line.
  kxpz-run --units bench.units --junit bench.xml Read 'expect A'
  kxpz-run --units bench.units --script production.kxr

A frame longer than 32766 bytes (the most one monitor line shows) is a script error too.
Every error is also written to standard error; with --format jsonl a usage or script error
is one "error" event on standard output.

Exit status: 0 every step ran and every expectation held (the tap: no violation); 1 an
expectation or a transaction failed (the tap: a violation); 2 a usage or script error
(nothing was sent); 3 the port could not be opened or went away; 4 every step passed but
the --log file could not be written to the end (the Summary says "the log is incomplete");
128+N ended by signal N: SIGINT 130, SIGTERM 143, SIGHUP 129 end the step in progress,
close the port and still write Close and the Summary.
SIGPIPE is ignored: with standard output closed early the run goes on to its verdict,
and the log gets every line.
)");
    return text;
}
