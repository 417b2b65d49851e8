#include "SimOptions.h"

#include "CommandLine.h"
#include "Quoted.h"

#include <QCommandLineParser>

namespace {

bool TakeInt(const QString &text, int low, int high, int &out) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

QString SimHelp() {
    return QStringLiteral(
        "Usage: kxpz-sim [OPTION]...\n"
        "\n"
        "A simulated Lumoro KX/PZ card reader/writer unit on a pseudo-terminal. The first line\n"
        "on stdout is the terminal's device path; open it as the unit's serial port, e.g.\n"
        "kxpz-demo --comm 1=PATH. Every frame heard and sent is logged on stdout, in hex with\n"
        "a millisecond time stamp. Enter on stdin swipes the card; so does the signal SIGUSR1,\n"
        "from anywhere, e.g. kill -USR1 PID (a run without a terminal).\n"
        "\n"
        "Answers: a wrong block check gets NAK. Read \"1\" answers \"A\" and the card data,\n"
        "Read Wait \"2\" \"B\", Write \"3\" \"C\" and Write Wait \"4\" \"D\" (the written data\n"
        "becomes the card data); EEPROM Open \"p\" ACK for the right password and CAN for any\n"
        "other; EEPROM Read \"s\" an \"s\" frame with address,value (unwritten: 00); EEPROM Write\n"
        "\"t\" takes address,value between Write Start \"q\" and Write End \"r\"; the EEPROM\n"
        "commands before an open get CAN; the other known codes ACK; unknown codes CAN.\n"
        "A swiped card goes out as an \"A\" frame: ACK ends it, NAK sends it again, DLE or\n"
        "two seconds without an answer give up, and so does a NAK after the eighth send.\n"
        "\n"
        "Options, each with an example:\n"
        "  --link PATH            make PATH a symbolic link to the terminal (removed at exit);\n"
        "                         nothing there is replaced but a killed run's stale link\n"
        "                           kxpz-sim --link /tmp/unit   then: kxpz-demo --comm "
        "1=/tmp/unit\n"
        "  --bcc 1|2              block check: 1 = one XOR byte (default), 2 = two hex\n"
        "                         digits and CR\n"
        "                           kxpz-sim --bcc 2\n"
        "  --card TEXT            the card data; give it again for each further line (the\n"
        "                         lines are joined by 0x1F). Default: \"Card first\",\n"
        "                         \"Card second\", \"Card third\"\n"
        "                           kxpz-sim --card 1234 --card 5678\n"
        "  --eeprom-password TEXT the password of EEPROM Open (default: 0000)\n"
        "                           kxpz-sim --eeprom-password 4711\n"
        "  --swipe-every SECONDS  swipe the card every SECONDS as well\n"
        "                           kxpz-sim --swipe-every 5\n"
        "  --swipe-phase MS       the first of those swipes MS milliseconds after the start\n"
        "                         (0 to the period less 1 ms); without it a random phase\n"
        "                         within the period, so units started together do not all\n"
        "                         swipe at once\n"
        "                           kxpz-sim --swipe-phase 50 --swipe-every 0.2\n"
        "  --nak N                NAK the first N sends of each command, counted anew\n"
        "                           at each opening of the line\n"
        "                           kxpz-sim --nak 2\n"
        "  --silent               never answer a command (swipes still go out)\n"
        "                           kxpz-sim --silent\n"
        "  --corrupt-every K      spoil the block check of every K-th data frame sent\n"
        "                           kxpz-sim --corrupt-every 3\n"
        "  --split-ms MS          send each answer in two bursts MS milliseconds apart\n"
        "                           kxpz-sim --split-ms 50\n"
        "  --tcp PORT             carry the line over raw TCP as well: listen on\n"
        "                         127.0.0.1:PORT only (0: any free port, logged), one client\n"
        "                         at a time\n"
        "                           kxpz-sim --tcp 7000   then: kxpz-demo --comm "
        "1=tcp://127.0.0.1:7000\n"
        "  --version              print the program's name and version and exit\n"
        "                           kxpz-sim --version\n"
        "  -h, --help             show this text and exit\n"
        "                           kxpz-sim --help\n"
        "\n"
        "Swipe the card of a kxpz-sim that has no terminal, with its PID:\n"
        "                           kill -USR1 PID\n");
}

SimOptions ParseSimOptions(const QStringList &arguments) {
    SimOptions o;
    const auto valued = [](const char *name, const char *value) {
        return QCommandLineOption(QLatin1String(name), QString(), QLatin1String(value));
    };
    const QCommandLineOption link = valued("link", "PATH"), bcc = valued("bcc", "1|2"),
                             card = valued("card", "TEXT"),
                             password = valued("eeprom-password", "TEXT"),
                             swipeEvery = valued("swipe-every", "SECONDS"),
                             swipePhase = valued("swipe-phase", "MS"), nak = valued("nak", "N"),
                             corruptEvery = valued("corrupt-every", "K"),
                             splitMs = valued("split-ms", "MS"), tcp = valued("tcp", "PORT");
    const QCommandLineOption silent(QStringLiteral("silent")), version(QStringLiteral("version")),
        help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    QCommandLineParser parser;
    parser.addOptions({link, bcc, card, password, swipeEvery, swipePhase, nak, corruptEvery,
                       splitMs, tcp, silent, version, help});
    CommandLineRules rules;
    rules.repeatable = {card};           // each --card adds a line
    rules.mayBeEmpty = {card, password}; // an empty line, an empty password
    o.error = ParseCommandLine(parser, arguments, rules);
    if (!o.error.isEmpty())
        return o;

    const auto bad = [&](const QCommandLineOption &option) {
        o.error = QStringLiteral("bad value for --%1: %2")
                      .arg(option.names().first(), Quoted(parser.value(option)));
    };
    const auto takeInt = [&](const QCommandLineOption &option, int low, int high, int &out) {
        if (parser.isSet(option) && !TakeInt(parser.value(option), low, high, out))
            bad(option);
        return o.error.isEmpty();
    };
    o.help = parser.isSet(help);
    o.version = parser.isSet(version);
    o.unit.silent = parser.isSet(silent);
    o.link = parser.value(link);
    if (!takeInt(bcc, 1, 2, o.unit.bccMode) || !takeInt(nak, 0, 1000, o.unit.nakFirst) ||
        !takeInt(corruptEvery, 1, 1000000, o.unit.corruptEvery) ||
        !takeInt(splitMs, 0, 10000, o.unit.splitMs) || !takeInt(tcp, 0, 65535, o.tcpPort))
        return o;
    if (parser.isSet(password))
        o.unit.eepromPassword = parser.value(password).toLatin1();
    if (parser.isSet(swipeEvery)) {
        bool ok = false;
        o.swipeEvery = parser.value(swipeEvery).toDouble(&ok);
        if (!ok || o.swipeEvery < 0.1 || o.swipeEvery > 86400) {
            bad(swipeEvery);
            return o;
        }
    }
    if (parser.isSet(swipePhase)) {
        if (o.swipeEvery <= 0) {
            o.error = QStringLiteral("--swipe-phase needs --swipe-every");
            return o;
        }
        // Within one period: a phase of a whole period or more is the same swipe later.
        const int periodMs = int(o.swipeEvery * 1000);
        if (!takeInt(swipePhase, 0, periodMs - 1, o.swipePhaseMs))
            return o;
    }
    QList<QByteArray> cardLines;
    for (const QString &line : parser.values(card))
        cardLines.append(line.toLatin1());
    if (!cardLines.isEmpty())
        o.unit.cardData = cardLines.join('\x1f');
    return o;
}
