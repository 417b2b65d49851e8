#pragma once
// What the programs' command lines share: the complaints about a refused argument, worded as a
// Linux program words them, and the --version text.

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// Parses the arguments (without the program name); one dash or two start an option. Returns an
// empty string, or the complaint about the first wrong argument: "unknown option '-x'",
// "missing value after '--log'", "unexpected argument 'word'" (no program takes bare words).
QString ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments);

// The program's name and the project's version, one line: "kxpz-demo 0.6".
QString VersionText(const QString &program);
