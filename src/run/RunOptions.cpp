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
        parser.addOptions(
            {port, settings, bcc, script, format, ascii, log, listPorts, help, version});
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
    if (o.port.isEmpty()) {
        o.error = QStringLiteral("--port DEVICE is missing");
        return o;
    }
    // A malformed URL is a usage error, found here before anything is opened or sent.
    if (NetTarget target; IsNetworkDevice(o.port) && !ParseNetTarget(o.port, target, o.error))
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
    if (o.script.isEmpty() && o.steps.isEmpty()) {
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

Network ports (--port URL; HOST a name, an IPv4 address or an IPv6 address in brackets):
  tcp://HOST:PORT      raw TCP, the line's bytes and nothing else; the line runs at the
                       server's settings: in this mode --settings is not sent anywhere
  rfc2217://HOST:PORT  Telnet with the COM port option (RFC 2217); --settings is sent to
                       the server on open, and the server's answers confirm it
  kxpz-run --port tcp://192.0.2.7:4001 Read 'expect A'
  kxpz-run --port rfc2217://[2001:db8::7]:2217 --settings 19200,e,7,1 Read 'expect A'
A malformed URL is a usage error (status 2); a server that refuses the connection or goes
away is status 3, with HOST:PORT named.

A frame longer than 32766 bytes (the most one monitor line shows) is a script error too.
Every error is also written to standard error; with --format jsonl a usage or script error
is one "error" event on standard output.

Exit status: 0 every step ran and every expectation held; 1 an expectation or a
transaction failed; 2 a usage or script error (nothing was sent); 3 the port could
not be opened or went away; 4 every step passed but the --log file could not be
written to the end (the Summary says "the log is incomplete"); 128+N ended by signal N: SIGINT 130, SIGTERM 143, SIGHUP
129 end the step in progress, close the port and still write Close and the Summary.
SIGPIPE is ignored: with standard output closed early the run goes on to its verdict,
and the log gets every line.
)");
    return text;
}
