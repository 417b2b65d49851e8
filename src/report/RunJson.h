#pragma once
// The parts of kxpz-run's JSON objects that take more than a field: the port list, the start
// event.

#include "JsonFields.h"
#include "PortList.h"
#include "RunOptions.h"

#include <QByteArray>
#include <QDateTime>

// --list-ports --format jsonl: one object a port, each a line ("event":"port"), with every
// member present (an empty string when the system does not know it); none when there is none.
QByteArray PortListJsonl(const QList<PortListing> &ports);

// The first JSON object of a run: the format, the program, the start, the unit, the port and
// the settings, so that a reader knows the schema before the first line of traffic.
JsonFields StartFields(const RunOptions &options, const QDateTime &started, int steps);
