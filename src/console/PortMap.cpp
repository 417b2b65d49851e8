#include "PortMap.h"

#include "CommandLine.h"
#include "PortSchemes.h"
#include "Quoted.h"

#include <QCommandLineParser>
#include <QRegularExpression>

QString PortArgumentsHelp() {
    return QStringLiteral(
        "Usage: kxpz-demo [OPTION]...\n"
        "\n"
        "Test terminal for the Lumoro KX and PZ card reader/writer units.\n"
        "\n"
        "Options:\n"
        "  --comm N=DEVICE  open DEVICE when \"Comm N\" is chosen (N from 1 to 4); may be given\n"
        "                   once for each port number. Without it, Comm N opens /dev/ttyS<N-1>.\n"
        "                     kxpz-demo --comm 1=/dev/ttyUSB0\n"
        "                   DEVICE may be a USB adapter by identity, looked up when the\n"
        "                   port opens (see --list-ports):\n"
        "                     kxpz-demo --comm 1=usb:serial=A10K3Z\n"
        "                     kxpz-demo --comm 2=usb:0403:6001[:SERIAL]\n"
        "                   or a unit behind a serial device server:\n"
        "                     tcp://HOST:PORT      raw TCP, the line's bytes only; the line\n"
        "                                          settings are the server's, and the settings\n"
        "                                          menus are not sent anywhere\n"
        "                     rfc2217://HOST:PORT  Telnet with the COM port option (RFC 2217);\n"
        "                                          the menus' settings are sent to the server\n"
        "                   HOST is a name, an IPv4 address or an IPv6 address in brackets:\n"
        "                     kxpz-demo --comm 1=tcp://192.0.2.7:4001\n"
        "                     kxpz-demo --comm 2=rfc2217://[2001:db8::7]:2217\n"
        "  --log FILE       append a record of the session to FILE: every SD:/RD: line in hex,\n"
        "                   each port opened and closed, each status; one time-stamped line each.\n"
        "                     kxpz-demo --log ~/kxpz-session.log\n"
        "  --reconnect      reopen a port whose device went away (unplugged, server gone) with\n"
        "                   the same settings once it is back, tried every 50 ms; the message\n"
        "                   line says so, and the monitor and the log get a Reconnect line.\n"
        "                     kxpz-demo --comm 1=/dev/ttyUSB0 --reconnect\n"
        "  --version        print the program's name and version and exit\n"
        "                     kxpz-demo --version\n"
        "  --list-ports     list the serial ports that the system reports and exit\n"
        "                     kxpz-demo --list-ports\n"
        "  -h, --help       show this text and exit\n"
        "                     kxpz-demo --help\n"
        "\n"
        "Qt's own options are left to the toolkit: -platform NAME, -style NAME, -display DISPLAY,\n"
        "-geometry GEOMETRY, -reverse and the others of QApplication and QGuiApplication.\n"
        "                     kxpz-demo -platform offscreen\n"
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
// The options of QApplication and QGuiApplication, as Qt documents them on X11 and Wayland.
// Any other argument with one dash is this program's, or wrong.
bool isQtOption(const QString &arg, bool &takesValue) {
    static const QStringList withValue = {
        QStringLiteral("-platform"),        QStringLiteral("-platformpluginpath"),
        QStringLiteral("-platformtheme"),   QStringLiteral("-plugin"),
        QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowicon"),
        QStringLiteral("-qwindowtitle"),    QStringLiteral("-session"),
        QStringLiteral("-display"),         QStringLiteral("-geometry"),
        QStringLiteral("-style"),           QStringLiteral("-stylesheet")};
    static const QStringList flags = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount")};
    static const QStringList withJoinedValue = {QStringLiteral("-style="),
                                                QStringLiteral("-stylesheet="),
                                                QStringLiteral("-qmljsdebugger=")};
    takesValue = withValue.contains(arg);
    if (takesValue || flags.contains(arg))
        return true;
    for (const QString &prefix : withJoinedValue)
        if (arg.startsWith(prefix))
            return true;
    return false;
}
} // namespace

PortMapResult ParsePortArguments(const QStringList &arguments) {
    PortMapResult result;
    static const QRegularExpression mapping(QStringLiteral("^([1-4])=(.+)$"));
    const QCommandLineOption commOption(QStringLiteral("comm"), QString(),
                                        QStringLiteral("N=DEVICE"));
    const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
    const QCommandLineOption versionOption(QStringLiteral("version"));
    const QCommandLineOption listPortsOption(QStringLiteral("list-ports"));
    const QCommandLineOption reconnectOption(QStringLiteral("reconnect"));
    const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    QCommandLineParser parser;
    parser.addOptions(
        {commOption, logOption, versionOption, listPortsOption, reconnectOption, helpOption});

    // Qt's options go to the toolkit, the rest to the parser. A value of this program's own
    // options is never taken for one of Qt's.
    const QStringList ownWithValue = {QStringLiteral("comm"), QStringLiteral("log")};
    QStringList own;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == QLatin1String("--")) {
            own += arguments.mid(i);
            break;
        }
        bool qtValue = false;
        if (isQtOption(arg, qtValue)) {
            if (qtValue && i + 1 >= arguments.size()) {
                result.error = QStringLiteral("missing value after '%1'").arg(arg);
                return result;
            }
            result.qtArguments << arg;
            if (qtValue)
                result.qtArguments << arguments.at(++i);
            continue;
        }
        own << arg;
        QString name = arg;
        while (name.startsWith(QLatin1Char('-')))
            name.remove(0, 1);
        if (arg.startsWith(QLatin1Char('-')) && ownWithValue.contains(name) &&
            i + 1 < arguments.size())
            own << arguments.at(++i);
    }
    CommandLineRules rules;
    rules.repeatable = {commOption}; // once for each port number
    result.error = ParseCommandLine(parser, own, rules);
    if (!result.error.isEmpty())
        return result;
    result.help = parser.isSet(helpOption);
    result.version = parser.isSet(versionOption);
    result.listPorts = parser.isSet(listPortsOption);
    result.log = parser.value(logOption);
    result.reconnect = parser.isSet(reconnectOption);

    for (const QString &value : parser.values(commOption)) {
        const QRegularExpressionMatch m = mapping.match(value);
        if (!m.hasMatch()) {
            result.error =
                QStringLiteral("malformed --comm value %1: expected N=DEVICE with N from 1 to 4")
                    .arg(Quoted(value));
            return result;
        }
        if (const PortAddress address = ParsePortAddress(m.captured(2)); !address.Valid()) {
            result.error = address.error;
            return result;
        }
        const qint16 number = qint16(m.captured(1).toInt());
        if (result.devices.contains(number)) {
            result.error = QStringLiteral("--comm %1 is given more than once").arg(number);
            return result;
        }
        result.devices.insert(number, m.captured(2));
    }
    return result;
}
