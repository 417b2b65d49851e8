#pragma once
// kxpz-run's output: one line per event on standard output, time-stamped in the session
// record's format (or one JSON object per event), and the same record lines in --log. Each line
// is written out as it happens: the log first, then standard output, so that the log holds
// every line that standard output showed even when the process is killed.

#include "SessionLog.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>

// A text for an event line in the line's own 8-bit form (the record reads bytes as Latin-1); a
// character beyond Latin-1 is written as U+XXXX.
QByteArray RecordText(const QString &text);

class RunRecord;

class RunOutput {
public:
    bool jsonl = false;
    bool ascii = false;
    Record::SessionLog log;
    // --unit-id: "[LABEL] " before every text line, "unit" in every JSON object.
    QString unit;
    // The step under way (from 1; 0 outside a step) and, in a loop, the round: in every JSON
    // object.
    int step = 0;
    int round = 0;
    // Takes the text form of every line as well (the lines of each step for the report).
    RunRecord *record = nullptr;

    // A traffic line: mode "SD:" or "RD:" and the bytes, in the monitor's view; fields add to
    // its JSON object.
    void Traffic(const QByteArray &mode, const QByteArray &bytes, QJsonObject fields = {});
    // A JSON object of its own, for jsonl only (the text output and the log have no such line).
    void JsonOnly(const char *event, QJsonObject fields);
    // An event with its record text; fields add to its JSON object (event, time and text are
    // set here).
    void Event(const char *event, const QByteArray &text, QJsonObject fields = {});

    // The log could not be written; the error says why.
    bool LogFailed() const { return logFailed; }

private:
    void emitLine(const QDateTime &when, const QByteArray &record, const QByteArray &out);
    void emitJson(const QDateTime &when, const QByteArray &text, QJsonObject &fields);
    bool logFailed = false;
};
