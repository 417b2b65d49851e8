#include "RunOptions.h"

#include "CommandLine.h"
#include "NetTarget.h"
#include "Script.h"
#include "SettingsString.h"

#include <QCommandLineParser>

namespace {

struct Parser {
    QCommandLineParser parser;
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("The unit's serial port: a device path such as "
                                           "/dev/ttyUSB0 (see --list-ports), or a unit behind "
                                           "a serial device server, tcp://HOST:PORT or "
                                           "rfc2217://HOST:PORT (see Network ports below)."),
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
                                             "standard input."),
                              QStringLiteral("FILE")};
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Output: text (default, one time-stamped line per "
                                             "event) or jsonl (one JSON object per event)."),
                              QStringLiteral("text|jsonl")};
    QCommandLineOption ascii{QStringLiteral("ascii"),
                             QStringLiteral("Show traffic in the ASCII view instead of hex.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Append every event line to FILE as it happens."),
                           QStringLiteral("FILE")};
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
        parser.addOptions({port, tap, listenController, listenUnit, settings, bcc, script, format,
                           ascii, log, listPorts, help, version});
        parser.addPositionalArgument(QStringLiteral("STEP"),
                                     QStringLiteral("One step per argument (see Steps below)."),
                                     QStringLiteral("[STEP]..."));
    }
};

bool parseSettings(const QString &text, RunOptions &o) {
    CommSetType line;
    if (!modFunction::MenuSettings(text.toLatin1(), line))
        return false;
    o.baudRate = line.BaudRate;
    o.parity = line.Parity;
    o.dataBits = line.DataBits;
    o.stopBits = line.StopBits;
    return true;
}

} // namespace

RunOptions ParseRunOptions(const QStringList &arguments) {
    RunOptions o;
    Parser p;
    CommandLineRules rules;
    rules.positional = true; // the steps
    o.error = ParseCommandLine(p.parser, arguments.mid(1), rules);
    if (!o.error.isEmpty())
        return o;
    o.help = p.parser.isSet(p.help);
    o.version = p.parser.isSet(p.version);
    o.listPorts = p.parser.isSet(p.listPorts);
    if (o.help || o.version || o.listPorts)
        return o;
    o.port = p.parser.value(p.port);
    o.script = p.parser.value(p.script);
    o.steps = p.parser.positionalArguments();
    o.ascii = p.parser.isSet(p.ascii);
    o.log = p.parser.value(p.log);
    o.tap = p.parser.value(p.tap);
    o.listenController = p.parser.value(p.listenController);
    o.listenUnit = p.parser.value(p.listenUnit);
    const bool passive = p.parser.isSet(p.listenController) || p.parser.isSet(p.listenUnit);
    QStringList devices;
    if (passive) {
        if (p.parser.isSet(p.port) || p.parser.isSet(p.tap)) {
            o.error = QStringLiteral("--listen-controller and --listen-unit only listen: they "
                                     "take no --port or --tap");
            return o;
        }
        if (o.listenController.isEmpty() || o.listenUnit.isEmpty()) {
            o.error = QStringLiteral("the passive tap needs both --listen-controller DEVICE and "
                                     "--listen-unit DEVICE");
            return o;
        }
        devices << o.listenController << o.listenUnit;
    } else {
        if (o.port.isEmpty()) {
            o.error = QStringLiteral("--port DEVICE is missing");
            return o;
        }
        devices << o.port;
        if (!o.tap.isEmpty())
            devices << o.tap;
    }
    // A malformed URL is a usage error, found here before anything is opened or sent.
    for (const QString &device : devices)
        if (NetTarget target; IsNetworkDevice(device) && !ParseNetTarget(device, target, o.error))
            return o;
    if (p.parser.isSet(p.settings)) {
        o.settings = p.parser.value(p.settings);
        if (!parseSettings(o.settings, o)) {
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
    return o;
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
                              ACK, CAN, DLE, NAK-overflow, no-response
  expect A: "First data" "Second data" "Third data"
                              ... and it carried these data lines
  listen 30s                  stay on the line for a time, answering data frames
  listen 5 frames [60s]       ... until 5 data frames are answered (at most 60 s)
  pause 500ms                 wait; times take ms, s or m
Words after the colon split as in a shell: '...' is literal, "..." allows \" and \\.
On the command line put each step in single quotes, so the shell hands it over whole.

Examples:
  kxpz-run --port /dev/ttyUSB0 Read 'expect A'
  kxpz-run --port /dev/ttyUSB0 --bcc 2 'EEPROM Open: 0000' 'expect ACK' \
      'EEPROM Read: 10' 'expect s: "10,FF"'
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

Exit status: 0 every step ran and every expectation held (the tap: no violation); 1 an
expectation or a transaction failed (the tap: a violation); 2 a usage or script error
(nothing was sent); 3 the port could not be opened or went away; 128+N ended by signal
N: SIGINT 130, SIGTERM 143, SIGHUP 129 end the step in progress, close the port and
still write Close and the Summary. SIGPIPE is ignored: with standard output closed early
the run goes on to its verdict, and the log gets every line.
)");
    return text;
}
