#include "SimOptions.h"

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
        "a millisecond time stamp. Enter on stdin swipes the card.\n"
        "\n"
        "Answers: a wrong block check gets NAK. Read \"1\" answers \"A\" and the card data,\n"
        "Read Wait \"2\" \"B\", Write \"3\" \"C\" and Write Wait \"4\" \"D\" (the written data\n"
        "becomes the card data); EEPROM Open \"p\" ACK for the right password and CAN for any\n"
        "other; EEPROM Read \"s\" an \"s\" frame with address,value (unwritten: 00); EEPROM Write\n"
        "\"t\" takes address,value between Write Start \"q\" and Write End \"r\"; the EEPROM\n"
        "commands before an open get CAN; the other known codes ACK; unknown codes CAN.\n"
        "A swiped card goes out as an \"A\" frame: ACK ends it, NAK sends it again, DLE or\n"
        "two seconds without an answer give up.\n"
        "\n"
        "Options:\n"
        "  --link PATH            make PATH a symbolic link to the terminal (removed at exit)\n"
        "  --bcc 1|2              block check: 1 = one XOR byte (default), 2 = two hex\n"
        "                         digits and CR\n"
        "  --card TEXT            the card data; give it again for each further line (the\n"
        "                         lines are joined by 0x1F). Default: \"Card first\",\n"
        "                         \"Card second\", \"Card third\"\n"
        "  --eeprom-password TEXT the password of EEPROM Open (default: 0000)\n"
        "  --swipe-every SECONDS  swipe the card every SECONDS as well\n"
        "  --tcp PORT             carry the line over raw TCP as well: listen on\n"
        "                         127.0.0.1:PORT only (0: any free port, logged), one client\n"
        "                         at a time; open it with kxpz-demo --comm 1=tcp://127.0.0.1:PORT\n"
        "  --nak N                NAK the first N sends of each command\n"
        "  --silent               never answer a command (swipes still go out)\n"
        "  --corrupt-every K      spoil the block check of every K-th data frame sent\n"
        "  --split-ms MS          send each answer in two bursts MS milliseconds apart\n"
        "  -h, --help             show this text and exit\n");
}

SimOptions ParseSimOptions(const QStringList &arguments) {
    SimOptions o;
    QList<QByteArray> cardLines;
    for (int i = 0; i < arguments.size(); ++i) {
        QString arg = arguments.at(i);
        QString value;
        const qsizetype eq = arg.indexOf(u'=');
        const bool inlineValue = arg.startsWith(QLatin1String("--")) && eq > 0;
        if (inlineValue) {
            value = arg.mid(eq + 1);
            arg = arg.left(eq);
        }
        auto next = [&]() -> bool {
            if (inlineValue)
                return true;
            if (i + 1 >= arguments.size()) {
                o.error = QStringLiteral("%1 needs a value").arg(arg);
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        auto bad = [&] { o.error = QStringLiteral("bad value for %1: \"%2\"").arg(arg, value); };

        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            o.help = true;
        } else if (arg == QLatin1String("--silent")) {
            o.unit.silent = true;
        } else if (arg == QLatin1String("--link")) {
            if (!next())
                return o;
            if (value.isEmpty())
                bad();
            o.link = value;
        } else if (arg == QLatin1String("--bcc")) {
            if (next() && !TakeInt(value, 1, 2, o.unit.bccMode))
                bad();
        } else if (arg == QLatin1String("--card")) {
            if (next())
                cardLines.append(value.toLatin1());
        } else if (arg == QLatin1String("--eeprom-password")) {
            if (next())
                o.unit.eepromPassword = value.toLatin1();
        } else if (arg == QLatin1String("--swipe-every")) {
            if (next()) {
                bool ok = false;
                o.swipeEvery = value.toDouble(&ok);
                if (!ok || o.swipeEvery < 0.1 || o.swipeEvery > 86400)
                    bad();
            }
        } else if (arg == QLatin1String("--tcp")) {
            if (next() && !TakeInt(value, 0, 65535, o.tcpPort))
                bad();
        } else if (arg == QLatin1String("--nak")) {
            if (next() && !TakeInt(value, 0, 1000, o.unit.nakFirst))
                bad();
        } else if (arg == QLatin1String("--corrupt-every")) {
            if (next() && !TakeInt(value, 1, 1000000, o.unit.corruptEvery))
                bad();
        } else if (arg == QLatin1String("--split-ms")) {
            if (next() && !TakeInt(value, 0, 10000, o.unit.splitMs))
                bad();
        } else {
            o.error = QStringLiteral("unknown argument: %1").arg(arguments.at(i));
        }
        if (!o.error.isEmpty())
            return o;
    }
    if (!cardLines.isEmpty())
        o.unit.cardData = cardLines.join('\x1f');
    return o;
}
