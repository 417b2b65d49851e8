#pragma once
// What the programs' command lines share: the complaints about a refused argument, worded alike
// in every program as a Linux program words them, the way they are said (status 2), and the
// --version text.

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

// What one program allows beyond its options' names. By default an option with a value is given
// at most once and never with an empty value, and no program takes bare words.
struct CommandLineRules {
    QList<QCommandLineOption> repeatable; // may be given more than once (kxpz-demo's --comm)
    QList<QCommandLineOption> mayBeEmpty; // may be given an empty value
    bool positional = false;              // bare words are the program's (kxpz-run's steps)
};

// Parses the arguments (without the program name); one dash or two start an option. Returns an
// empty string, or the complaint about the first wrong argument:
//   unknown option '-x'                  an option no program of ours knows
//   missing value after '--log'          the last argument wants a value
//   unexpected value after '--ascii'     --ascii=1 for an option without a value
//   '--log' is given more than once      an option with a value, twice
//   empty value after '--log'            --log "" or --log=
//   unexpected argument 'word'           a bare word where the program takes none
QString ParseCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                         const CommandLineRules &rules = {});

// Says a usage error as every program does: "PROGRAM: REASON" and the hint to --help on
// standard error. Returns 2, the status of a usage error.
int UsageError(const QString &program, const QString &reason);

// The program's name and the project's version, one line: "kxpz-demo 0.6".
QString VersionText(const QString &program);
