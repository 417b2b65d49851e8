#include "CommandLine.h"

#include "Quoted.h"
#include "Version.h"

#include <cstdio>

namespace {

bool listed(const QList<QCommandLineOption> &options, const QString &name) {
    for (const QCommandLineOption &option : options)
        if (option.names().contains(name))
            return true;
    return false;
}

// The parser names an unknown option without its dashes; quote it as it was given.
QString unknownOption(const QStringList &arguments, const QString &name) {
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--"))
            break;
        const QString given = arg.section(QLatin1Char('='), 0, 0);
        QString bare = given;
        while (bare.startsWith(QLatin1Char('-')))
            bare.remove(0, 1);
        if (given.startsWith(QLatin1Char('-')) && bare == name)
            return QStringLiteral("unknown option '%1'").arg(Quoted(given, false));
    }
    return QStringLiteral("unknown option '%1'").arg(Quoted(name, false));
}

// An option as a complaint names it: a letter with one dash, a word with two.
QString dashed(const QString &name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                         const CommandLineRules &rules) {
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QStringLiteral("program")} + arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return unknownOption(arguments, unknown.first());
        // "Missing value after '--log'." and the like, worded as the other complaints.
        QString text = parser.errorText();
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (!text.isEmpty())
            text[0] = text.at(0).toLower();
        return text;
    }
    // optionNames() holds each option as it was given, in order; values() counts every name of
    // an option together, and is empty for an option without a value.
    QStringList seen;
    for (const QString &name : parser.optionNames()) {
        const QStringList values = parser.values(name);
        if (values.size() > 1 && !listed(rules.repeatable, name))
            return QStringLiteral("'%1' is given more than once").arg(dashed(name));
        if (seen.contains(name))
            continue;
        seen << name;
        for (const QString &value : values)
            if (value.isEmpty() && !listed(rules.mayBeEmpty, name))
                return QStringLiteral("empty value after '%1'").arg(dashed(name));
    }
    const QStringList extra = parser.positionalArguments();
    if (!rules.positional && !extra.isEmpty())
        return QStringLiteral("unexpected argument '%1'").arg(Quoted(extra.first(), false));
    return QString();
}

int UsageError(const QString &program, const QString &reason) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", qPrintable(program),
                 qPrintable(reason), qPrintable(program));
    return 2;
}

QString VersionText(const QString &program) {
    return program + QStringLiteral(" " KXPZ_VERSION "\n");
}
