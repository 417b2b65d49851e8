#pragma once
// The parts of kxpz-run's JSON objects that take more than a field: data lines as arrays of
// strings, a received frame decoded, the start event.

#include "JsonFields.h"
#include "PortList.h"
#include "RunOptions.h"

#include <QByteArray>
#include <QDateTime>

// Data lines joined by the separator (as a frame carries them), as an array of strings (bytes
// read as Latin-1).
QStringList DataLines(const QByteArray &data);

// A reception that is a frame (the header, a response code, the terminator after it): its
// response code, data lines and whether its block check is right; else an empty object.
JsonFields DecodedFrame(const QByteArray &reception);

// --list-ports --format jsonl: one object a port, each a line ("event":"port"), with every
// member present (an empty string when the system does not know it); none when there is none.
QByteArray PortListJsonl(const QList<PortListing> &ports);

// The first JSON object of a run: the format, the program, the start, the unit, the port and
// the settings, so that a reader knows the schema before the first line of traffic.
JsonFields StartFields(const RunOptions &options, const QDateTime &started, int steps);
