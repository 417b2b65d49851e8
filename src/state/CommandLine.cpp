#include "CommandLine.h"

#include "Version.h"

QString ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("program")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty()) {
            // "Missing value after '--log'." and the like, worded as the other complaints.
            QString text = parser.errorText();
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
            if (!text.isEmpty())
                text[0] = text.at(0).toLower();
            return text;
        }
        // The parser names the option without its dashes; quote it as it was given.
        for (const QString &arg : arguments) {
            if (arg == QLatin1String("--"))
                break;
            const QString given = arg.section(QLatin1Char('='), 0, 0);
            QString name = given;
            while (name.startsWith(QLatin1Char('-')))
                name.remove(0, 1);
            if (given.startsWith(QLatin1Char('-')) && name == unknown.first())
                return QStringLiteral("unknown option '%1'").arg(given);
        }
        return QStringLiteral("unknown option '%1'").arg(unknown.first());
    }
    const QStringList extra = parser.positionalArguments();
    if (!extra.isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(extra.first());
    return QString();
}

QString VersionText(const QString &program) {
    return program + QStringLiteral(" " KXPZ_VERSION "\n");
}
