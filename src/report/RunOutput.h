#pragma once
// kxpz-run's output: one line per event on standard output, shaped by the format that --format
// names (LineFormat: the record's time-stamped line, or one JSON object), and the record's line
// in --log and in the report's step lines. The log takes each line as it happens; standard
// output too, or, held (HoldUntilWaits), at the next wait: either way the log holds every line
// that standard output showed, even when the process is killed.

#include "JsonFields.h"
#include "LineFormat.h"
#include "SessionLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QMetaObject>

#include <memory>

// A text for an event line in the line's own 8-bit form (the record reads bytes as Latin-1); a
// character beyond Latin-1 is written as U+XXXX.
QByteArray RecordText(const QString &text);

class RunRecord;
struct RunOptions;

class RunOutput {
public:
    RunOutput();
    RunOutput(const RunOutput &) = delete;
    RunOutput &operator=(const RunOutput &) = delete;
    ~RunOutput();

    // How standard output shows the events (--format); text unless set.
    void SetFormat(std::unique_ptr<LineFormat> format);
    const LineFormat &Format() const { return *format; }
    bool ascii = false;
    // --quiet: standard output takes only the events that kept names; the log takes them all.
    bool quiet = false;
    // --timestamps: the stamp of a text line on standard output; the log, the report and
    // jsonl keep the absolute one. Relative counts from startedAt (the Start line's time, else
    // the first line's), delta from the line shown before.
    enum class Stamps { Absolute, Relative, Delta };
    Stamps stamps = Stamps::Absolute;
    QDateTime startedAt;
    // A text line for standard output ("STAMP TEXT", STAMP absolute) with its stamp as stamps
    // asks; a line without an absolute stamp first is left as it is.
    QByteArray Restamped(const QByteArray &line);
    // +HH:MM:SS.mmm, the hours going beyond 24.
    static QByteArray Elapsed(qint64 ms);
    // The stamps that --timestamps names.
    static Stamps StampsOf(const RunOptions &options);
    Record::SessionLog log;
    // --unit-id: "[LABEL] " before every text line, "unit" in every JSON object.
    QString unit;
    // The step under way (from 1; 0 outside a step) and, in a loop, the round: in every JSON
    // object whose fields do not name a step of their own.
    int step = 0;
    int round = 0;
    // Takes the text form of every line as well (the lines of each step for the report).
    RunRecord *record = nullptr;

    // A traffic line: mode "SD:" or "RD:" and the bytes, in the monitor's view; fields add to
    // its JSON object, when is the time of its first byte (default: now). decodeFrame: a
    // reception that is a frame is given decoded where the format can.
    void Traffic(const QByteArray &mode, const QByteArray &bytes, JsonFields fields = {},
                 QDateTime when = {}, bool decodeFrame = false);
    // An event with its record text; fields add to its JSON object (event, time and text are
    // set here).
    // logged false: standard output only (the caller has written the log line itself, with Log,
    // stamped when, which is then given here too).
    void Event(const char *event, const QByteArray &text, JsonFields fields = {},
               bool logged = true, QDateTime when = {});
    // An event line on standard output alone, neither logged nor in the step's record lines
    // (--quiet: a failure as it happens, which the log has in the lines before it).
    void Show(const char *event, const QByteArray &text, JsonFields fields = {});
    // Writes one record line to the log alone. The first failed write says so on standard
    // error, once, with the system's reason; no line is written to the log after it, so that it
    // holds the run without a gap up to where it stopped. False when the line is not in the log.
    // The record text is labelled with the unit (see Labelled) here.
    bool Log(const QDateTime &when, const QByteArray &record);
    // A record text as the lines show it: "[LABEL] " first with --unit-id.
    QByteArray Labelled(const QByteArray &text) const {
        return unit.isEmpty() ? text : '[' + unit.toLatin1() + "] " + text;
    }

    // From here on the lines for standard output are written together when the run next waits
    // (the event loop is about to block, for the line, a signal or time) or Flush is called,
    // not each as it is made: the lines of an exchange's end and of the next command then go
    // out just after the command's bytes, and writing them does not hold the command back.
    void HoldUntilWaits();
    // A line that a unit's run of a run over many units made, on standard output as it is
    // (--timestamps restamps a text line here, across every unit's lines); the caller flushes
    // standard output once for the lines of one read.
    void Relay(const QByteArray &line);
    // Writes the lines held; called at the end, and by Say.
    void Flush();
    // "kxpz-run: TEXT" on standard error, after the lines held, so that the two keep their
    // order on one terminal.
    void Say(const QString &text);

    // The log could not be written to the end; the error says why.
    bool LogFailed() const { return logFailed; }

private:
    // shown false: the log and the record only (--quiet).
    void emitLine(OutputLine &line, bool logged, bool shown);
    bool kept(const char *event) const;
    // A line for standard output, now or, held, at the next wait.
    void write(const QByteArray &line);
    std::unique_ptr<LineFormat> format;
    bool showOnly = false; // Show: standard output alone
    QDateTime lastShown;   // Delta: the time of the line shown before
    bool logFailed = false;
    static constexpr qsizetype HeldMax = 64 * 1024;
    QByteArray held;
    bool holding = false;
    QMetaObject::Connection atWait;
};
