#pragma once
// The units of a run over many units: from --port given several times, or from a --units file
// with one unit a line:
//
//   # station 1
//   /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3Z-if00-port0  id=left
//   usb:serial=B20Q7Y  settings=19200,e,7,1  id=right
//   tcp://192.0.2.7:4001  # the rack by the door
//
// the port first, then optionally settings=SETTINGS (else those of --settings) and id=LABEL
// (else the port labels the unit); blank lines are skipped, and a # that begins a word starts a
// comment up to the end of its line.
// answer-time=TIME (else that of --answer-time) gives a slow unit a longer wait.

#include "RunOptions.h"

#include <QList>
#include <QString>

struct UnitEntry {
    QString port;
    QString settings;   // empty: the run's --settings
    QString id;         // empty: labelled by its port
    QString answerTime; // empty: the run's --answer-time
    QString label() const { return id.isEmpty() ? port : id; }
};

// The most units one run takes: each is a kxpz-run of its own, with its descriptors here.
constexpr int MaxUnits = 1024;

// Parses the text of a units file; false with the reason, naming the line, in error.
bool ParseUnits(const QString &text, QList<UnitEntry> &units, QString &error);

// The units of the options: their --port values, or the lines of their --units file. False with
// the reason in error (the file cannot be read or is over the bounds of a script, a line is
// malformed, a port or label repeats, more than MaxUnits units).
bool LoadUnits(const RunOptions &options, QList<UnitEntry> &units, QString &error);
