#pragma once
// What a received frame carries, as the reports give it: its data lines, and the frame decoded
// (by the codec's one reading of received text) for a jsonl object.

#include "JsonFields.h"

#include <QByteArray>
#include <QStringList>

// Data lines joined by the separator (as a frame carries them), as an array of strings (bytes
// read as Latin-1).
QStringList DataLines(const QByteArray &data);

// A reception that is a frame (the header, a response code, the terminator after it): its
// response code, data lines and whether its block check is right; else an empty object.
JsonFields DecodedFrame(const QByteArray &reception);
