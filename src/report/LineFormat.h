#pragma once
// How standard output shows a run's events: one format a --format word, each a file of its
// own, registered in Sinks.cpp. The log and the report's step lines keep the record's line
// whatever the format.

#include "JsonFields.h"

#include <QByteArray>
#include <QDateTime>

class RunOutput;

// One event as a format takes it.
struct OutputLine {
    const char *event = nullptr;
    QDateTime when;
    QByteArray stamp; // when, as the record stamps it
    QByteArray text;  // the record text
    // The record's line: the stamp and the labelled, escaped text (what the log has).
    QByteArray recordLine;
    JsonFields *fields = nullptr; // the event's own members
    // Traffic: "SD:" or "RD:" and the bytes (text is the record's HEX line); empty for any
    // other event. decodeFrame: a reception that is a frame is given decoded where a format
    // can.
    QByteArray mode, bytes;
    bool decodeFrame = false;
};

class LineFormat {
public:
    virtual ~LineFormat() = default;
    // The line on standard output, without its newline.
    virtual QByteArray Shown(const OutputLine &line, RunOutput &out) = 0;
    // A line that a unit's run of a run over many units made in this format, as the parent
    // shows it.
    virtual QByteArray Relayed(const QByteArray &line, RunOutput &out) = 0;
    // --quiet shows the start event too (it tells a reader the schema).
    virtual bool KeepsStart() const { return false; }
    // A text that names a unit of many begins with its label; false: the label is a member.
    virtual bool LabelsText() const { return true; }
};
