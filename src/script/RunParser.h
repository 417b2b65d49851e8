/*
 * Declares the command-line options as members of one struct, which registers them with its parser
 * on construction. ParseRunOptions in RunOptions.cpp creates one, passes the parser to
 * ParseCommandLine, and then asks the parser about each option by handing the same member back. An
 * option with a value name takes a value; one without is a plain switch. No option carries a
 * default for the parser: an absent one reads as empty, and the defaults that apply are the
 * initializers in RunOptions, which the help texts here restate.
 */
#pragma once
// kxpz-run's options as QCommandLineParser holds them: what the parser reads and what --help
// lists come from this one table.

#include <QCommandLineOption>
#include <QCommandLineParser>

// A new option needs its member, a place in one of the add calls of the constructor, and the code
// in RunOptions.cpp that reads it. The parser does not know a member that was never added.
// QCommandLineParser cannot be copied, so neither can this struct, and the helpers take it by
// const reference.
struct RunParser {
    QCommandLineParser parser;
    // ParseRunOptions lists this option as repeatable and reads it with values(), which keeps the
    // order given; the first one also becomes RunOptions::port. The same text twice is a usage
    // error, as is --port beside --units.
    QCommandLineOption port{QStringLiteral("port"),
                            QStringLiteral("The unit's serial port: a device path such as "
                                           "/dev/ttyUSB0 (see --list-ports), a USB adapter by "
                                           "identity, usb:serial=SERIAL or usb:VID:PID[:SERIAL], "
                                           "or a unit behind a serial device server, "
                                           "tcp://HOST:PORT or rfc2217://HOST:PORT (see Network "
                                           "ports below). Give it again for each further unit "
                                           "(see Many units below)."),
                            QStringLiteral("DEVICE")};
    // A non-empty value makes RunOptions::Tapping() true. ParseRunOptions then wants exactly one
    // --port and no --units, and refuses the options for a run of commands, such as --junit,
    // --repeat and --wait. Steps become optional.
    QCommandLineOption tap{QStringLiteral("tap"),
                           QStringLiteral("Tap the line between a controller and the unit: the "
                                          "controller's port (DEVICE or URL); --port is the "
                                          "unit's. Every byte is forwarded both ways, decoded "
                                          "and judged (see Tap below)."),
                           QStringLiteral("DEVICE")};
    // Giving either option of this pair selects the passive checks: both devices must be named,
    // and --port, --units and --tap must be absent.
    QCommandLineOption listenController{
        QStringLiteral("listen-controller"),
        QStringLiteral("Passive tap: the port that hears what the controller sends (one leg of "
                       "a Y-cable); needs --listen-unit, sends nothing."),
        QStringLiteral("DEVICE")};
    QCommandLineOption listenUnit{QStringLiteral("listen-unit"),
                                  QStringLiteral("Passive tap: the port that hears what the unit "
                                                 "sends; needs --listen-controller."),
                                  QStringLiteral("DEVICE")};
    // ParseRunOptions keeps the file name and does not open the file, so a bad line in it is not
    // among the errors found there.
    QCommandLineOption units{QStringLiteral("units"),
                             QStringLiteral("Run the steps against every unit in FILE at once, "
                                            "one line each: PORT [settings=SETTINGS] "
                                            "[id=LABEL] (see Many units below)."),
                             QStringLiteral("FILE")};
    // The choices are written out here and again in the --settings error of ParseRunOptions, while
    // MenuLine decides what is accepted. A change to one has to be carried to the others.
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Line settings baud,parity,data bits,stop bits: "
                                               "baud 1200 2400 4800 9600 19200, parity e o n, "
                                               "data bits 7 8, stop bits 1 2. Default 9600,e,7,1."),
                                QStringLiteral("SETTINGS")};
    QCommandLineOption bcc{QStringLiteral("bcc"),
                           QStringLiteral("Block check: 1 one byte (default), 2 two hex digits "
                                          "and CR."),
                           QStringLiteral("1|2")};
    // The limits restate MinAnswerMs and MaxAnswerMs, and the default restates the 1000 of
    // RunOptions::answerMs; keep the text in step with them.
    QCommandLineOption answerTime{QStringLiteral("answer-time"),
                                  QStringLiteral("How long each answer of the unit is waited "
                                                 "for, from 10ms to 1h (as in 250ms or 5s); "
                                                 "default 1s."),
                                  QStringLiteral("TIME")};
    QCommandLineOption quiet{QStringLiteral("quiet"),
                             QStringLiteral("Standard output keeps only failures, errors, lost "
                                            "ports, progress lines and the run's end "
                                            "(Summary); --log still takes every line.")};
    // Relative and delta are refused together with --format jsonl, which keeps the absolute time.
    QCommandLineOption timestamps{QStringLiteral("timestamps"),
                                  QStringLiteral("Time stamps of the text output: absolute "
                                                 "(default, date and time), relative (since the "
                                                 "run's start) or delta (since the line before), "
                                                 "as in +00:00:01.250. The log keeps absolute."),
                                  QStringLiteral("absolute|relative|delta")};
    // Steps come from one source: a script beside step arguments is a usage error. An empty file
    // name counts as no script.
    QCommandLineOption script{QStringLiteral("script"),
                              QStringLiteral("Read the steps from FILE, one per line; - reads "
                                             "standard input. At most 16 MiB, a line at most "
                                             "1 MiB."),
                              QStringLiteral("FILE")};
    // Also the one option that ParseRunOptions still reads after --list-ports. The two words are
    // matched exactly, so JSONL is refused.
    QCommandLineOption format{QStringLiteral("format"),
                              QStringLiteral("Output: text (default, one time-stamped line per "
                                             "event) or jsonl (one JSON object per event)."),
                              QStringLiteral("text|jsonl")};
    // Refused with --format jsonl, which gives the bytes in hex.
    QCommandLineOption ascii{QStringLiteral("ascii"),
                             QStringLiteral("Show traffic in the ASCII view instead of hex.")};
    QCommandLineOption log{QStringLiteral("log"),
                           QStringLiteral("Append every event line to FILE as it happens, "
                                          "whole lines only. A log that takes no first line is "
                                          "status 2, before anything is sent."),
                           QStringLiteral("FILE")};
    // The suffixes count in steps of 1024: 50M is 50 * 1024 * 1024 = 52428800 bytes. Without --log
    // this is a usage error.
    QCommandLineOption logMax{QStringLiteral("log-max"),
                              QStringLiteral("With --log: when the log would pass SIZE (bytes, or "
                                             "k, M, G as in 50M; at least 1k), FILE becomes "
                                             "FILE.1 (FILE.1 FILE.2, and so on) and a new FILE "
                                             "begins with a Start line naming its part."),
                              QStringLiteral("SIZE")};
    // The file being written comes on top of the N older parts: with 5 there are up to six files,
    // FILE and FILE.1 to FILE.5. The default and the upper limit restate RunOptions::logKeep and
    // MaxLogKeep.
    QCommandLineOption logKeep{QStringLiteral("log-keep"),
                               QStringLiteral("With --log-max: keep N older parts, FILE.1 to "
                                              "FILE.N (default 5; 1 to 1000); the oldest goes."),
                               QStringLiteral("N")};
    // The 100ms restates MinProgressMs, which parseReportOptions enforces.
    QCommandLineOption progress{QStringLiteral("progress"),
                                QStringLiteral("A progress line every TIME (as in 10m; at least "
                                               "100ms): the round, the rounds passed and "
                                               "failed, the time run. SIGUSR1 asks for one at "
                                               "once."),
                                QStringLiteral("TIME")};
    QCommandLineOption junit{QStringLiteral("junit"),
                             QStringLiteral("Write a JUnit XML report to FILE when the run ends: "
                                            "one test case per step (see Reports below)."),
                             QStringLiteral("FILE")};
    // Wins over --unit-label when both are given. The character set and the length are checked in
    // parseReportOptions, whose error text repeats them.
    QCommandLineOption unitId{QStringLiteral("unit-id"),
                              QStringLiteral("Name the unit LABEL on every line, event and "
                                             "report (letters, digits and . _ - : @ +; at most "
                                             "64). Default: the port."),
                              QStringLiteral("LABEL")};
    // Between a run over many units and its children: the unit's label, its id or its port
    // (which --unit-id does not take), so that the child labels its own lines and log lines.
    QCommandLineOption unitLabel{QStringLiteral("unit-label"), QStringLiteral("(internal)"),
                                 QStringLiteral("LABEL")};
    // Cannot be combined with --duration. A value of 1 is accepted, but by itself it does not make
    // RunOptions::Loops() true, which asks for more than one round.
    QCommandLineOption repeat{QStringLiteral("repeat"),
                              QStringLiteral("Run the steps N times (rounds)."),
                              QStringLiteral("N")};
    QCommandLineOption duration{QStringLiteral("duration"),
                                QStringLiteral("Run the steps again and again for TIME (as in "
                                               "30m or 8h); no round starts after it."),
                                QStringLiteral("TIME")};
    // Enough on its own to make RunOptions::Loops() true; a bound from --repeat or --duration may
    // be added.
    QCommandLineOption untilFailure{QStringLiteral("until-failure"),
                                    QStringLiteral("Run rounds until one fails (within --repeat "
                                                   "or --duration if given).")};
    // Acts on steps where --until-failure acts on rounds, so the two are not exclusive.
    QCommandLineOption stopOnFail{QStringLiteral("stop-on-fail"),
                                  QStringLiteral("End the run at the first failed step; the "
                                                 "steps after it are reported as not run.")};
    QCommandLineOption wait{QStringLiteral("wait"),
                            QStringLiteral("A unit that another program holds (exit status 5): "
                                           "wait up to TIME (as in 30s or 10m) for it to be "
                                           "free, then run; each unit waits on its own."),
                            QStringLiteral("TIME")};
    // Has to be at least 1ms, because reconnectMs 0 means that a lost port is not waited for.
    QCommandLineOption reconnect{QStringLiteral("reconnect"),
                                 QStringLiteral("A port that is lost (the device unplugged, the "
                                                "server gone): the step under way fails, the run "
                                                "waits up to TIME (as in 5s or 10m) for the same "
                                                "port to return, reopens it and goes on (a loop "
                                                "with the next round); else exit status 3."),
                                 QStringLiteral("TIME")};
    QCommandLineOption failOnLineErrors{
        QStringLiteral("fail-on-line-errors"),
        QStringLiteral("Fail the step in which the line reports an error (framing, parity, "
                       "overrun, break; rfc2217 ports).")};
    // Handled before the port and step checks, so it needs neither --port nor steps.
    QCommandLineOption listPorts{QStringLiteral("list-ports"),
                                 QStringLiteral("List the serial ports that the system reports "
                                                "and exit; with --format jsonl one JSON object "
                                                "a port, with its identity.")};
    // An ordinary option instead of addHelpOption(): ParseRunOptions sets the help flag and
    // returns, and what is printed is left to its caller.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this text and exit.")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("Show the version and exit.")};

    // The members are initialized before this body runs, so each option is complete when it is
    // added.
    RunParser() {
        parser.setApplicationDescription(
            QStringLiteral("Runs the exchange with a Lumoro KX/PZ unit without a window: the same "
                           "frames, NAK resends and data-frame answers as kxpz-demo."));
        // Has to come before addOptions: the parser stores its own copy of each option, and a flag
        // set on the member later would not reach it. The option is hidden from the help but
        // parsed like the others.
        unitLabel.setFlags(QCommandLineOption::HiddenFromHelp);
        // The parser's help text lists options in the order in which they are added, so the lists
        // here set that order, not the order of the members.
        parser.addOptions({port,     tap,          listenController, listenUnit, units,
                           settings, bcc,          script,           format,     ascii,
                           log,      junit,        unitId,           unitLabel,  repeat,
                           duration, untilFailure, stopOnFail,       wait,       listPorts,
                           help,     version});
        parser.addOption(failOnLineErrors);
        parser.addOptions({answerTime, quiet, timestamps, reconnect});
        parser.addOptions({progress, logMax, logKeep});
        // Serves the help text only; the steps themselves come from positionalArguments() in
        // ParseRunOptions.
        parser.addPositionalArgument(QStringLiteral("STEP"),
                                     QStringLiteral("One step per argument (see Steps below)."),
                                     QStringLiteral("[STEP]..."));
    }
};
