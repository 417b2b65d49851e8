#pragma once
// kxpz-run's command line.

#include "LineSettings.h"

#include <QString>
#include <QStringList>

struct RunOptions {
    QString port;             // the device of Comm 1, as kxpz-demo --comm 1=DEVICE
    QStringList ports;        // every --port given; more than one: one run per unit
    QString units;            // --units FILE: the units, one per line
    QString tap;              // --tap DEVICE: the controller's port (--port: the unit's)
    QString listenController; // --listen-controller DEVICE: the controller's direction
    QString listenUnit;       // --listen-unit DEVICE: the unit's direction
    QString settings = QString::fromLatin1(LineSettingsString(DefaultLine())); // as given
    int bcc = 1;                     // BCC length: 1 one byte, 2 two hex digits and CR
    int answerMs = 1000;             // --answer-time: the wait for each answer of the unit
    QString script;                  // --script FILE, "-" for standard input
    QStringList steps;               // STEP arguments
    bool jsonl = false;              // --format jsonl
    bool ascii = false;              // --ascii
    bool quiet = false;              // --quiet: standard output keeps failures and the end
    QString timestamps = "absolute"; // --timestamps: absolute, relative or delta
    QString log;                     // --log FILE
    qint64 logMax = 0;               // --log-max SIZE: the log's parts at most this long
    int logKeep = 5;                 // --log-keep N: the older parts kept, FILE.1 to FILE.N
    QString junit;                   // --junit FILE: a JUnit XML report at the run's end
    QString unitId;                  // --unit-id LABEL, on every line, event and report
    bool unitOfMany = false;         // started by a run over many units (--unit-label)

    // Loops: the steps again and again. repeat 0 and durationMs 0: one round, unless
    // untilFailure, which then loops without bound.
    int repeat = 0;            // --repeat N: at most N rounds
    qint64 durationMs = 0;     // --duration TIME: no round starts after this time
    bool untilFailure = false; // --until-failure: the first failed round is the last
    bool stopOnFail = false;   // --stop-on-fail: the first failed step ends the run
    qint64 waitMs = 0;         // --wait TIME: how long a busy unit is waited for
    qint64 reconnectMs = 0;    // --reconnect TIME: how long a lost port is waited for (0: not)
    qint64 progressMs = 0;     // --progress TIME: a progress line every TIME
    bool Loops() const { return repeat > 1 || durationMs > 0 || untilFailure; }
    // --fail-on-line-errors: a line error that the port reports fails the step it came in.
    bool failOnLineErrors = false;
    bool listPorts = false;
    bool help = false;
    bool version = false;
    bool Tapping() const { return !tap.isEmpty() || !listenController.isEmpty(); }
    QString error; // non-empty: a usage error, said in words

    // The link settings of --settings, checked: the values the window's menus offer.
    LineSettings line = DefaultLine();
};

// Takes a --settings text into o's link settings; false if it is not one the window offers.
bool ParseLinkSettings(const QString &text, RunOptions &o);

// --answer-time and a units file's answer-time=: a time as steps take it (250ms, 5s), from
// MinAnswerMs to MaxAnswerMs. False with the reason.
constexpr int MinAnswerMs = 10;
constexpr int MaxAnswerMs = 3600 * 1000;
bool ParseAnswerTime(const QString &text, int &ms, QString &reason);

// --progress: at least this often apart, so that the lines stay a summary.
constexpr qint64 MinProgressMs = 100;
// --log-max SIZE: a number of bytes, or of k, M or G (1024, 1024², 1024³), from MinLogMax;
// --log-keep N from 1 to MaxLogKeep. False with the reason.
constexpr qint64 MinLogMax = 1024;
constexpr int MaxLogKeep = 1000;
bool ParseLogSize(const QString &text, qint64 &bytes, QString &reason);

// Parses the arguments (the program name first, as QCoreApplication::arguments gives them).
RunOptions ParseRunOptions(const QStringList &arguments);

// The label of a unit: what the run is named by in its lines, events and reports.
QString UnitName(const RunOptions &options);

// The text that --help prints: the options, the step syntax and examples.
QString RunHelp();
