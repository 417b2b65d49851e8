#pragma once
// kxpz-run's steps: one step per script line or per STEP argument, the same syntax in both.
//
//   # a comment line; blank lines are skipped
//   Read                                        a command without parameter
//   Communication Check: 0123456789             a command and its parameter (one word)
//   EEPROM Write: "10, FF"                      quotes keep blanks and commas in one word
//   Communication Check: ""                     an empty parameter
//   Write: "First data" "Second data" "Third data"   write data: one word per line
//   expect A                                    the step before got a data frame "A"
//   expect A: "First data" "Second data" "Third data"   ... carrying these data lines
//   expect ACK | CAN | DLE | NAK-overflow | no-response
//   expect A within 250ms                       ... and the command took at most 250 ms
//   expect A within 250ms: "First data"         a limit and data lines
//   listen 30s                                  stay on the line, answering data frames
//   listen 5 frames [60s]                       ... until 5 data frames are answered
//   pause 500ms
//
// Words after the colon are split like a shell's: '...' is taken literally, "..." allows \"
// and \\, a backslash outside quotes takes the next character as it is.

#include "Catalogue.h"
#include "Quoted.h" // the quoting of script text in messages

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct Step {
    enum Kind { Send, Expect, Listen, Pause };
    Kind kind = Send;
    // Where the step was written: a line of a script, or a STEP argument.
    enum class Origin { Line, Argument };
    Origin origin = Origin::Line;
    int number = 0; // the script line, or the STEP argument's position (from 1)
    QString text;   // as written

    // "line" or "argument": the word that names where the step was written, and its member
    // in a step's JSON object.
    QString OriginWord() const;
    // "line 3", "argument 2".
    QString Where() const;

    // Send
    const Catalogue::Command *command = nullptr;
    QByteArray parameter; // the parameter (commands that take one from the parameter box)
    QByteArrayList lines; // the write data, one entry per line (Write, Write Wait)

    // Expect
    QString outcome; // A B C D W s ACK CAN DLE NAK-overflow no-response
    bool withData = false;
    QByteArrayList data; // the data lines, compared as they would be written
    qint64 limitMs = 0;  // "within": the longest the command may take, 0 for no limit

    // Listen, Pause
    int frames = 0;        // Listen: data frames to answer; 0 listens for the time
    qint64 durationMs = 0; // Listen with frames: the limit, 0 for none
};

struct Script {
    QList<Step> steps;
    // Empty when every line parsed; else the reason, for the line or argument errorAt.
    QString error;
    int errorAt = 0;
};

// 500ms, 2s, 1.5s, 10m, 8h, 1d: a time with its unit, at most 7 days. Returns false with the
// reason.
bool ParseDuration(const QString &text, qint64 &ms, QString &reason);

// The outcomes that expect takes, in the order --help lists them.
const QStringList &Outcomes();

// Parses one line into step; returns false with the reason. A blank or comment line gives
// true with skip set.
bool ParseStep(const QString &line, Step &step, bool &skip, QString &reason);

// Checks a whole script: every line must parse, and every expect must follow a command.
// Each step takes origin; of STEP arguments an empty one is an error, not a blank line.
Script ParseScript(const QStringList &lines, Step::Origin origin);

// The most a script may hold, and the longest line: far beyond any test plan, and small enough
// that reading it cannot exhaust the memory.
constexpr qint64 MaxScriptBytes = qint64(16) << 20;
constexpr qsizetype MaxLineBytes = qsizetype(1) << 20;

// Reads a script from a file ("-" for standard input), line by line as UTF-8. On failure
// returns false and says why (a line that is not UTF-8, or longer than MaxLineBytes, is named;
// a script longer than MaxScriptBytes is refused as a whole).
bool ReadScriptLines(const QString &path, QStringList &lines, QString &error, int &errorLine);
// The same for any text file of lines under the same bounds; what names it in the messages
// ("the units file").
bool ReadTextLines(const QString &path, const QString &what, QStringList &lines, QString &error,
                   int &errorLine);
