/*
 * Turns the argument list of kxpz-run into one RunOptions and refuses values and combinations that
 * do not fit together. ParseRunOptions has ParseCommandLine fill a RunParser, then copies and
 * checks the options group by group. The first problem goes into the error field and ends the
 * work, so a caller has to look at error before it uses the other fields, which may be half
 * filled. The helpers in the unnamed namespace return the usage error as text, empty for success,
 * and write their results through references. Their order counts, because later checks read fields
 * that earlier steps have set.
 */
#include "RunOptions.h"

#include "CommandLine.h"
#include "PortSchemes.h"
#include "Quoted.h"
#include "RunParser.h"
#include "Script.h"
#include "SettingsString.h"

#include <QRegularExpression>

// Hands over o.line alone; the text itself is the caller's to keep, as ParseRunOptions does in
// o.settings before it calls.
bool ParseLinkSettings(const QString &text, RunOptions &o) {
    return modFunction::MenuLine(text.toLatin1(), o.line);
}

namespace {

// A time option's value into ms, when it is given: empty, or the usage error. least > 0: the
// shortest time it takes.
QString parseTime(const RunParser &p, const QCommandLineOption &option, qint64 &ms,
                  qint64 least = 0) {
    // An absent option leaves ms untouched, so the default from RunOptions stands and is not held
    // against least.
    if (!p.parser.isSet(option))
        return {};
    const QString name = option.names().last();
    QString reason;
    if (!ParseDuration(p.parser.value(option), ms, reason))
        return QStringLiteral("bad --%1: %2").arg(name, reason);
    // With --progress 50ms, least is MinProgressMs: 50 < 100, so the error names 100ms. With least
    // 0 the verdict of ParseDuration is the only one.
    if (least > 0 && ms < least)
        return QStringLiteral("bad --%1 %2: expected a time of at least %3ms")
            .arg(name, Quoted(p.parser.value(option)))
            .arg(least);
    return {};
}

// --format: text or jsonl; empty, or the usage error.
QString parseFormat(const RunParser &p, bool &jsonl) {
    const QString value = p.parser.value(p.format);
    if (p.parser.isSet(p.format) && value != QLatin1String("text") &&
        value != QLatin1String("jsonl"))
        return QStringLiteral("bad --format %1: expected text or jsonl").arg(Quoted(value));
    // Without --format the value is empty, which compares unequal to jsonl and so selects text.
    jsonl = value == QLatin1String("jsonl");
    return {};
}

// --junit, --unit-id, the loop options, --wait and --reconnect; returns the usage error, or empty.
QString parseReportOptions(const RunParser &p, RunOptions &o) {
    o.junit = p.parser.value(p.junit);
    o.unitId = p.parser.value(p.unitId);
    // The first character has a class of its own without the hyphen, so that a label cannot look
    // like an option. Up to 63 more may follow, and 1 + 63 gives the limit of 64.
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9._:@+][A-Za-z0-9._:@+-]{0,63}$"));
    // Tests isSet and not the text, so an empty label that was given is refused while an absent
    // one passes.
    if (p.parser.isSet(p.unitId) && !label.match(o.unitId).hasMatch())
        return QStringLiteral("bad --unit-id %1: expected 1 to 64 letters, digits and . _ "
                              "- : @ +, not beginning with -")
            .arg(Quoted(o.unitId));
    // The label fills in only where --unit-id gave none. It is not held against the pattern above,
    // because it may be a port, and a path such as /dev/ttyUSB0 has slashes that the pattern
    // refuses.
    o.unitOfMany = p.parser.isSet(p.unitLabel);
    if (o.unitOfMany && o.unitId.isEmpty())
        o.unitId = p.parser.value(p.unitLabel);
    if (p.parser.isSet(p.repeat)) {
        bool ok = false;
        // Text that is no number, or one too large for an int, clears ok. Zero is refused as well,
        // since repeat 0 stands for an option that was not given.
        o.repeat = p.parser.value(p.repeat).toInt(&ok);
        if (!ok || o.repeat < 1)
            return QStringLiteral("bad --repeat %1: expected a number of rounds from 1")
                .arg(Quoted(p.parser.value(p.repeat)));
    }
    // At least 1 ms, because durationMs 0 means no time limit; a given zero would read as an
    // absent option.
    if (QString error = parseTime(p, p.duration, o.durationMs, 1); !error.isEmpty())
        return error;
    if (o.repeat > 0 && o.durationMs > 0)
        return QStringLiteral("give either --repeat or --duration, not both");
    // The three times are parsed in turn and the first error is kept. --wait may be 0, the same as
    // not waiting, while --reconnect may not, as 0 there means that the option is off.
    QString error = parseTime(p, p.wait, o.waitMs);
    if (error.isEmpty())
        error = parseTime(p, p.reconnect, o.reconnectMs, 1);
    if (error.isEmpty())
        error = parseTime(p, p.progress, o.progressMs, MinProgressMs);
    if (!error.isEmpty())
        return error;
    o.untilFailure = p.parser.isSet(p.untilFailure);
    o.stopOnFail = p.parser.isSet(p.stopOnFail);
    o.failOnLineErrors = p.parser.isSet(p.failOnLineErrors);
    return {};
}

// --log-max and --log-keep; returns the usage error, or empty.
QString parseLogOptions(const RunParser &p, RunOptions &o) {
    if (p.parser.isSet(p.logMax)) {
        // Reads o.log, so ParseRunOptions has to copy --log before it calls this.
        if (o.log.isEmpty())
            return QStringLiteral("--log-max rotates the log: give --log FILE too");
        QString reason;
        if (!ParseLogSize(p.parser.value(p.logMax), o.logMax, reason))
            return QStringLiteral("bad --log-max: %1").arg(reason);
    }
    if (p.parser.isSet(p.logKeep)) {
        // This ties --log-keep to --log too: a --log-max without a log has already returned above.
        if (!p.parser.isSet(p.logMax))
            return QStringLiteral("--log-keep counts the older parts of --log-max: give "
                                  "--log-max SIZE too");
        bool ok = false;
        o.logKeep = p.parser.value(p.logKeep).toInt(&ok);
        if (!ok || o.logKeep < 1 || o.logKeep > MaxLogKeep)
            return QStringLiteral("bad --log-keep %1: expected a number of parts from 1 to 1000")
                .arg(Quoted(p.parser.value(p.logKeep)));
    }
    return {};
}

} // namespace

// Writes ms only on success, so a refused text leaves the caller's default in place. Both bounds
// are included: 10ms and 1h pass, 9ms does not.
bool ParseAnswerTime(const QString &text, int &ms, QString &reason) {
    qint64 value = 0;
    if (!ParseDuration(text, value, reason))
        return false;
    if (value < MinAnswerMs || value > MaxAnswerMs) {
        reason = QStringLiteral("%1 is outside 10ms to 1h").arg(Quoted(text));
        return false;
    }
    // The range check comes first and makes the narrowing exact: the largest value left is
    // 3600000, which fits an int.
    ms = int(value);
    return true;
}

bool ParseLogSize(const QString &text, qint64 &bytes, QString &reason) {
    // Digits and at most one suffix, case-sensitive: 500k matches, while 500K, 1.5M, a sign or a
    // space does not.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,12})([kMG]?)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch()) {
        reason = QStringLiteral("%1 is not a size: write a number of bytes, or of k, M or G, as "
                                "in 500k or 50M")
                     .arg(Quoted(text));
        return false;
    }
    const QString unit = m.captured(2);
    const qint64 scale = unit == u'k'   ? 1024
                         : unit == u'M' ? 1024 * 1024
                         : unit == u'G' ? 1 << 30
                                        : 1;
    // For 500k this is 500 * 1024 = 512000. The result is stored before the lower bound is
    // checked, so after a false return bytes may hold the refused size: 1023 leaves 1023 there.
    bytes = m.captured(1).toLongLong() * scale;
    if (bytes < MinLogMax) {
        reason = QStringLiteral("%1 is less than 1k").arg(Quoted(text));
        return false;
    }
    return true;
}

// Works from the options that end the parse early, through the choice of ports or tap, to the
// settings, the output, the steps and at last the report and log options. When several things are
// wrong, the one checked first is the one reported.
RunOptions ParseRunOptions(const QStringList &arguments) {
    RunOptions o;
    RunParser p;
    CommandLineRules rules;
    rules.positional = true;     // the steps
    rules.repeatable = {p.port}; // one unit each
    // mid(1) drops the program name, which would otherwise count as the first step.
    o.error = ParseCommandLine(p.parser, arguments.mid(1), rules);
    if (!o.error.isEmpty())
        return o;
    o.help = p.parser.isSet(p.help);
    o.version = p.parser.isSet(p.version);
    o.listPorts = p.parser.isSet(p.listPorts);
    // Leaves before the other values are judged, so a bad --bcc beside --help does not hide the
    // help.
    if (o.help || o.version)
        return o;
    // --list-ports takes --format: jsonl gives one object a port.
    if (o.listPorts) {
        o.error = parseFormat(p, o.jsonl);
        return o;
    }
    o.ports = p.parser.values(p.port);
    // value(0) gives an empty string for an empty list, where first() would need at least one
    // entry.
    o.port = o.ports.value(0);
    o.units = p.parser.value(p.units);
    o.script = p.parser.value(p.script);
    o.steps = p.parser.positionalArguments();
    o.ascii = p.parser.isSet(p.ascii);
    o.quiet = p.parser.isSet(p.quiet);
    o.log = p.parser.value(p.log);
    o.tap = p.parser.value(p.tap);
    o.listenController = p.parser.value(p.listenController);
    o.listenUnit = p.parser.value(p.listenUnit);
    // Asks whether either option was given, not Tapping(), which looks at the controller's device
    // alone. A lone --listen-unit thus still reaches the error that asks for both.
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
             {&p.junit, &p.repeat, &p.duration, &p.untilFailure, &p.stopOnFail, &p.wait,
              &p.failOnLineErrors, &p.answerTime, &p.reconnect, &p.progress}) {
            if (p.parser.isSet(*scripted)) {
                o.error = QStringLiteral("--%1 is for a run of commands; the tap takes none")
                              .arg(scripted->names().last());
                return o;
            }
        }
        // A malformed URL or identity is a usage error, found here before anything is opened.
        for (const QString &device : devices) {
            if (const PortAddress address = ParsePortAddress(device); !address.Valid()) {
                o.error = address.error;
                return o;
            }
        }
    }
    // A passive tap that came through the checks above has a controller device, so Tapping() holds
    // for it and the port rules here are skipped.
    if (!o.Tapping()) {
        if (p.parser.isSet(p.units) && !o.ports.isEmpty()) {
            o.error = QStringLiteral("give the units either with --port or with --units, not both");
            return o;
        }
        // A malformed URL or identity is a usage error, found here before anything is opened.
        for (const QString &port : o.ports) {
            // The count includes the port itself, so 2 means a repeat. The texts are compared as
            // written, so two spellings of one device count as different ports.
            if (o.ports.count(port) > 1) {
                o.error =
                    QStringLiteral("'--port %1' is given more than once").arg(Quoted(port, false));
                return o;
            }
            if (const PortAddress address = ParsePortAddress(port); !address.Valid()) {
                o.error = address.error;
                return o;
            }
        }
        if (o.ports.isEmpty() && o.units.isEmpty()) {
            o.error = QStringLiteral("--port DEVICE is missing");
            return o;
        }
    }
    if (p.parser.isSet(p.settings)) {
        o.settings = p.parser.value(p.settings);
        if (!ParseLinkSettings(o.settings, o)) {
            o.error = QStringLiteral("bad --settings %1: expected baud,parity,data bits,stop "
                                     "bits with baud 1200 2400 4800 9600 19200, parity e o n, "
                                     "data bits 7 8, stop bits 1 2, as in 9600,e,7,1")
                          .arg(Quoted(o.settings));
            return o;
        }
    }
    if (p.parser.isSet(p.bcc)) {
        const QString value = p.parser.value(p.bcc);
        // Compared as text, so toInt below cannot fail, and 01 is refused.
        if (value != u'1' && value != u'2') {
            o.error = QStringLiteral("bad --bcc %1: expected 1 or 2").arg(Quoted(value));
            return o;
        }
        o.bcc = value.toInt();
    }
    if (QString reason; p.parser.isSet(p.answerTime) &&
                        !ParseAnswerTime(p.parser.value(p.answerTime), o.answerMs, reason)) {
        o.error = QStringLiteral("bad --answer-time: %1").arg(reason);
        return o;
    }
    if (p.parser.isSet(p.timestamps)) {
        o.timestamps = p.parser.value(p.timestamps);
        if (!QStringList{"absolute", "relative", "delta"}.contains(o.timestamps)) {
            o.error = QStringLiteral("bad --timestamps \"%1\": expected absolute, relative or "
                                     "delta")
                          .arg(o.timestamps);
            return o;
        }
    }
    if (o.error = parseFormat(p, o.jsonl); !o.error.isEmpty())
        return o;
    // The default is absolute too, so --format jsonl passes without --timestamps or with an
    // explicit absolute.
    if (o.jsonl && o.timestamps != QLatin1String("absolute")) {
        o.error = QStringLiteral("--timestamps %1 is for the text output; --format jsonl keeps "
                                 "the absolute time")
                      .arg(o.timestamps);
        return o;
    }
    if (o.jsonl && o.ascii) {
        o.error = QStringLiteral("--ascii is a view of the text output; --format jsonl gives "
                                 "the bytes in hex");
        return o;
    }
    if (!o.script.isEmpty() && !o.steps.isEmpty()) {
        o.error = QStringLiteral("give the steps either as arguments or with --script, not both "
                                 "(the first step argument is %1)")
                      .arg(Quoted(o.steps.first()));
        return o;
    }
    // A tap without steps runs until it is interrupted.
    if (o.script.isEmpty() && o.steps.isEmpty() && !o.Tapping()) {
        o.error = QStringLiteral("no steps: give them as arguments or with --script FILE");
        return o;
    }
    o.error = parseReportOptions(p, o);
    if (o.error.isEmpty())
        o.error = parseLogOptions(p, o);
    return o;
}

// For a child of a run over many units, unitId has already taken the value of --unit-label, so the
// port is the fallback for a run that was given neither label.
QString UnitName(const RunOptions &options) {
    return options.unitId.isEmpty() ? options.port : options.unitId;
}
