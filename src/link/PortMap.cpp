#include "PortMap.h"

#include "NetTarget.h"

#include <QRegularExpression>

QString PortArgumentsHelp() {
    return QStringLiteral(
        "Usage: kxpz-demo [--comm N=DEVICE]...\n"
        "\n"
        "Test terminal for the Lumoro KX and PZ card reader/writer units.\n"
        "\n"
        "Options:\n"
        "  --comm N=DEVICE  open DEVICE when \"Comm N\" is chosen (N from 1 to 4), for example\n"
        "                   --comm 1=/dev/ttyUSB0; may be given once for each port number.\n"
        "                   Without it, Comm N opens /dev/ttyS<N-1>.\n"
        "                   DEVICE may be a unit behind a serial device server:\n"
        "                     tcp://HOST:PORT      raw TCP, the line's bytes only; the line\n"
        "                                          settings are the server's, and the settings\n"
        "                                          menus are not sent anywhere\n"
        "                     rfc2217://HOST:PORT  Telnet with the COM port option (RFC 2217);\n"
        "                                          the menus' settings are sent to the server\n"
        "                   HOST is a name, an IPv4 address or an IPv6 address in brackets:\n"
        "                   --comm 1=tcp://192.0.2.7:4001  --comm 2=rfc2217://[2001:db8::7]:2217\n"
        "  -h, --help       show this text and exit\n"
        "\n"
        "Qt's own options (-platform NAME, -style NAME, -reverse, ...) are accepted too.\n"
        "\n"
        "A ser2net 4 configuration (/etc/ser2net/ser2net.yaml) that exports /dev/ttyUSB0\n"
        "raw on port 4001 and with RFC 2217 on port 2217:\n"
        "  connection: &unit-raw\n"
        "    accepter: tcp,4001\n"
        "    connector: serialdev,/dev/ttyUSB0,9600e71,local\n"
        "  connection: &unit-rfc2217\n"
        "    accepter: telnet(rfc2217),tcp,2217\n"
        "    connector: serialdev,/dev/ttyUSB0,9600e71,local\n"
        "    options:\n"
        "      chardelay: false\n"
        "then: kxpz-demo --comm 1=tcp://HOST:4001  or  kxpz-demo --comm 1=rfc2217://HOST:2217\n");
}

namespace {
// Qt's own options (one leading dash) that take the next argument as their value.
bool takesQtValue(const QString &arg) {
    static const QStringList withValue = {
        QStringLiteral("-platform"),      QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"), QStringLiteral("-plugin"),
        QStringLiteral("-style"),         QStringLiteral("-stylesheet"),
        QStringLiteral("-session"),       QStringLiteral("-display"),
        QStringLiteral("-geometry"),      QStringLiteral("-qwindowgeometry"),
        QStringLiteral("-qwindowtitle"),  QStringLiteral("-qwindowicon"),
        QStringLiteral("-name"),          QStringLiteral("-title"),
        QStringLiteral("-visual"),        QStringLiteral("-ncols"),
        QStringLiteral("-cmap"),          QStringLiteral("-fontengine")};
    return withValue.contains(arg);
}
} // namespace

PortMapResult ParsePortArguments(const QStringList &arguments) {
    PortMapResult result;
    static const QRegularExpression mapping(QStringLiteral("^([1-4])=(.+)$"));
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            result.help = true;
            continue;
        }
        // One leading dash: an option of the Qt toolkit (-platform offscreen, -reverse, ...),
        // left to QApplication.
        if (arg.startsWith(QLatin1Char('-')) && !arg.startsWith(QLatin1String("--")) &&
            arg.size() > 1) {
            if (takesQtValue(arg))
                ++i;
            continue;
        }
        QString value;
        if (arg == QLatin1String("--comm")) {
            if (i + 1 >= arguments.size()) {
                result.error = QStringLiteral("--comm needs a value N=DEVICE");
                return result;
            }
            value = arguments.at(++i);
        } else if (arg.startsWith(QLatin1String("--comm="))) {
            value = arg.mid(7);
        } else {
            result.error = QStringLiteral("unknown argument: %1").arg(arg);
            return result;
        }
        const QRegularExpressionMatch m = mapping.match(value);
        if (!m.hasMatch()) {
            result.error =
                QStringLiteral(
                    "malformed --comm value \"%1\": expected N=DEVICE with N from 1 to 4")
                    .arg(value);
            return result;
        }
        NetTarget target;
        if (IsNetworkDevice(m.captured(2)) && !ParseNetTarget(m.captured(2), target, result.error))
            return result;
        const qint16 number = qint16(m.captured(1).toInt());
        if (result.devices.contains(number)) {
            result.error = QStringLiteral("--comm %1 is given more than once").arg(number);
            return result;
        }
        result.devices.insert(number, m.captured(2));
    }
    return result;
}
