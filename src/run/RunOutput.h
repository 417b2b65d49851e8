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

class RunOutput {
public:
    bool jsonl = false;
    bool ascii = false;
    Record::SessionLog log;

    // A traffic line: mode "SD:" or "RD:" and the bytes, in the monitor's view; fields add to
    // its JSON object, when is the time of its first byte (default: now).
    void Traffic(const QByteArray &mode, const QByteArray &bytes, QJsonObject fields = {},
                 QDateTime when = {});
    // An event with its record text; fields add to its JSON object (event, time and text are
    // set here).
    void Event(const char *event, const QByteArray &text, QJsonObject fields = {});

    // The log could not be written; the error says why.
    bool LogFailed() const { return logFailed; }

private:
    void emitLine(const QDateTime &when, const QByteArray &record, const QByteArray &out);
    bool logFailed = false;
};
